// MBXPREP: creates and verifies the NetWare mail directories on the default
// file server: SYS:MAIL and, for every user object of the bindery,
// SYS:MAIL\<object ID>\ with the user as its trustee (rights DFh) and the
// inherited rights mask 000Eh. A run creates what is missing and sets the
// rights of every directory again.
#pragma once

#include <cstdint>
#include <memory>

#include "user_name_table.h"

class Pc;

namespace directory_setup {

// The login names of the bindery's users, in scan order until sorted:
// 5000 slots of 48 bytes.
using MailUserTable = mhs::UserNameTable<5000, 48>;

// Everything one run of MBXPREP keeps.
struct MailSetupRun {
  explicit MailSetupRun(Pc& machine) : pc(machine) {}
  Pc& pc;
  char server[48] = {};
  MailUserTable users;
  // A trustee or mask write failed: the rights are not verified.
  bool rights_failed = false;
};

// Rights of a user on the own mail directory: all but access control.
inline constexpr std::uint8_t kMailboxRights = 0xDF;
// What the directory passes on: write, open, create.
inline constexpr std::uint16_t kMailboxMask = 0x000E;

int MailDirectorySetupMain(Pc& pc, int argc, char** argv);

}  // namespace directory_setup
