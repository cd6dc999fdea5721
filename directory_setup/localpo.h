// LOCALPO: prepares an MHS directory tree for delivery without NetWare MHS:
// MHS, MHS\MAIL, MHS\MAIL\PUBLIC and MHS\MAIL\USERS under a root, an empty
// read-only MHS.FLG in each, rights for the group EVERYONE when the root
// lies on a NetWare server, the host record of NETDIR.TAB and the start of
// MHS.LCK; then it sets MV to the root in the environment of the command
// interpreter that started it.
#pragma once

#include <cstdint>
#include <string>

#include "directory_record.h"
#include "parent_environment.h"

class Pc;

namespace directory_setup {

// Everything one run of LOCALPO keeps.
struct LocalSetupRun {
  explicit LocalSetupRun(Pc& machine);
  Pc& pc;
  // Set while the root lies on a NetWare server (or may: decided at start,
  // cleared when the root turns out to be local).
  bool netware = false;
  // Off when the server that a UNC root names cannot be reached: no
  // trustee call then, since it would go to another server.
  bool grant_rights = true;
  std::uint16_t saved_connection = 0;
  std::string root;      // DOS form, ends in one '\'
  std::string kit_root;  // VOLUME:DIRECTORIES\ for the trustee calls
  char server[48] = {};
  mhs::NetDirHostRecord record;
  ParentEnvironment environment;
};

// Ends the text at its first byte below 20h or from 80h up.
void CutAtControl(char* text);

// Makes the object a trustee of the directory (kit form) with at least the
// rights given, and says what it changed.
void GrantTrusteeRights(LocalSetupRun& run, const std::string& directory, const char* object,
                        std::uint16_t type, std::uint8_t rights);

// The four directories, their MHS.FLG files and, on NetWare, the rights of
// EVERYONE.
void CreateMhsTree(LocalSetupRun& run);

int LocalMhsSetupMain(Pc& pc, int argc, char** argv);

}  // namespace directory_setup
