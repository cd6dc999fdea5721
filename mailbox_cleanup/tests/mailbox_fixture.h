// Mailbox files for the clean-up's tests: index records and part lists
// built byte by byte, and a test machine whose drive C: holds the mailbox.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mailbox_index.h"
#include "testing/test_machine.h"

namespace mailbox_cleanup::testing {

// One index record: the message file, the attachment (flag FFh when a
// name is given), the date, and the part-list mark.
inline std::string Record(const std::string& message, const std::string& attachment = "",
                          int month = 1, int day = 1, bool part_list = false) {
  MailboxIndexRecord r;
  r.set_month(static_cast<std::uint8_t>(month));
  r.set_day(static_cast<std::uint8_t>(day));
  r.set_message_name(message);
  if (!attachment.empty()) {
    r.set_attachment_flag(MailboxIndexRecord::kHasAttachment);
    r.set_attachment_name(attachment);
  }
  if (part_list) r.set_part_list_flag(MailboxIndexRecord::kPartListMark);
  return std::string(r.bytes.data(), r.bytes.size());
}

// A part list: each entry's name and the text of its second half.
inline std::string PartList(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  for (const auto& [name, rest] : entries) {
    PartListEntry e;
    e.set_name(name);
    e.set_rest(rest);
    out.append(e.bytes.data(), e.bytes.size());
  }
  return out;
}

// A mailbox in C:\BOX\ of a test machine.
class MailboxFixture : public ::testing::Test {
 protected:
  std::string DosPath(const std::string& name) const { return "C:\\BOX\\" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) {
    machine.WriteFile(DosPath(name), bytes);
  }
  std::string ReadFile(const std::string& name) const { return machine.ReadFile(DosPath(name)); }

  pctest::TestMachine machine;
  dos::Dos& dos = machine.dos();
};

}  // namespace mailbox_cleanup::testing
