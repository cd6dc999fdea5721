// BOXTRIM: removes the message files that no mailbox index references any
// more from every user's mailbox, and cuts damaged tails off the index
// files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "mailbox_index.h"
#include "user_name_table.h"

class Pc;

namespace mailbox_cleanup {

// The users of one pass: 2500 slots of 48 bytes, sorted by name before use.
using CleanupUserTable = mhs::UserNameTable<2500, 48>;

// How one mailbox fared.
enum class MailboxResult {
  kCleaned,     // scanned, cut and cleaned; the count says how many went
  kTooLarge,    // too many files: left exactly as it was
  kUnreadable,  // an index file or part list could not be read: left as it was
};

// Everything one run of BOXTRIM keeps.
struct BoxtrimRun {
  explicit BoxtrimRun(Pc& machine) : pc(machine) {}
  Pc& pc;
  bool shell = false;
  std::uint16_t saved_connection = 0;
  std::string server;
  std::uint16_t today = 0;
  std::uint32_t object_id = 0;
  int deleted = 0;
  CleanupUserTable users;
  MailboxCandidateTable candidates;
  PartNameTable parts;
};

// Lists, marks, scans, cuts and deletes in one mailbox (a directory prefix
// ending in '\'). Prints "Mailbox too large!" or the unreadable-index text
// itself; the result text is the caller's.
MailboxResult CleanMailbox(BoxtrimRun& run, const std::string& mailbox);

// "%d files deleted.\n" or "OK!\n" for the mailbox just cleaned.
void PrintMailboxResult(BoxtrimRun& run);

int MailboxCleanupMain(Pc& pc, int argc, char** argv);

}  // namespace mailbox_cleanup
