// Mailbox index files (MAIL.DAT, MAIL.LOG, *.FLD), part lists, and the
// tables through which the clean-up learns which files of a mailbox are
// still referenced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace mailbox_cleanup {

// One 1096-byte record of a mailbox index file. Only the listed bytes mean
// anything here; all others are the mail program's and are kept as read.
class MailboxIndexRecord {
 public:
  static constexpr std::size_t kSize = 1096;
  static constexpr std::size_t kMonth = 1;
  static constexpr std::size_t kDay = 2;
  static constexpr std::size_t kStatus = 5;
  static constexpr std::size_t kAttachmentFlag = 205;
  static constexpr std::size_t kAttachmentName = 206;
  static constexpr std::size_t kMessageName = 1070;
  static constexpr std::size_t kMessageNameWidth = 9;
  static constexpr std::size_t kPartListFlag = 1079;

  static constexpr std::uint8_t kHasAttachment = 0xFF;
  static constexpr std::uint8_t kPartListMark = '+';
  static constexpr std::uint8_t kNewMessage = 'N';

  // The record as read from or written to the file.
  std::array<char, kSize> bytes{};

  std::uint8_t month() const { return Byte(kMonth); }
  std::uint8_t day() const { return Byte(kDay); }
  std::uint8_t status() const { return Byte(kStatus); }
  std::uint8_t attachment_flag() const { return Byte(kAttachmentFlag); }
  bool has_attachment() const { return Byte(kAttachmentFlag) == kHasAttachment; }
  bool is_part_list() const { return Byte(kPartListFlag) == kPartListMark; }
  // Month 1 to 12 and day 1 to 31.
  bool date_valid() const { return month() >= 1 && month() <= 12 && day() >= 1 && day() <= 31; }
  // The attached file's name, up to its NUL (or the end of the record).
  std::string_view attachment_name() const { return Text(kAttachmentName, kSize - kAttachmentName); }
  // The message file's name (empty: no file), up to its NUL within the field.
  std::string_view message_name() const { return Text(kMessageName, kMessageNameWidth); }

  void set_month(std::uint8_t v) { SetByte(kMonth, v); }
  void set_day(std::uint8_t v) { SetByte(kDay, v); }
  void set_status(std::uint8_t v) { SetByte(kStatus, v); }
  void set_attachment_flag(std::uint8_t v) { SetByte(kAttachmentFlag, v); }
  void set_part_list_flag(std::uint8_t v) { SetByte(kPartListFlag, v); }
  // The attachment name and its NUL; the bytes behind stay as they are.
  void set_attachment_name(std::string_view name);
  // The message name, cut to 8 characters, the rest of its field zeroed.
  void set_message_name(std::string_view name) { SetText(kMessageName, kMessageNameWidth, name); }

 private:
  std::uint8_t Byte(std::size_t offset) const { return static_cast<std::uint8_t>(bytes[offset]); }
  void SetByte(std::size_t offset, std::uint8_t v) { bytes[offset] = static_cast<char>(v); }
  std::string_view Text(std::size_t offset, std::size_t width) const;
  void SetText(std::size_t offset, std::size_t width, std::string_view text);
};

// One 26-byte entry of a part list: the part's file name in the first 13
// bytes; the second 13 bytes belong to the mail program.
class PartListEntry {
 public:
  static constexpr std::size_t kSize = 26;
  static constexpr std::size_t kName = 0;
  static constexpr std::size_t kNameWidth = 13;
  static constexpr std::size_t kRest = 13;
  static constexpr std::size_t kRestWidth = 13;

  std::array<char, kSize> bytes{};

  std::string_view name() const;
  void set_name(std::string_view name);
  void set_rest(std::string_view text);
};

// The files of one mailbox that may be deleted. A slot whose first byte is
// 0 is marked: its file is referenced and stays. Marking never changes the
// count. Names are found through a hash index on their folded form, so a
// lookup costs the same however many candidates the mailbox has.
class MailboxCandidateTable {
 public:
  static constexpr int kSlots = 15000;
  static constexpr std::size_t kSlotSize = 16;

  MailboxCandidateTable();

  void Clear();
  int count() const { return count_; }
  bool full() const { return count_ == kSlots; }
  // Stores the name (cut to 15 characters) in the next slot; false when the
  // table is full.
  bool Add(std::string_view name);
  const char* slot(int i) const { return slots_[i].data(); }
  bool marked(int i) const { return slots_[i][0] == 0; }
  // Marks every unmarked candidate equal to the name. An empty name marks
  // nothing.
  void Mark(std::string_view name);
  // Marks the slot itself.
  void MarkSlot(int i);

 private:
  static constexpr std::uint32_t kBuckets = 32768;  // a power of two above 2 x kSlots
  static constexpr std::int32_t kNone = -1;
  static std::uint32_t Hash(std::string_view name);

  std::vector<std::array<char, kSlotSize>> slots_;
  std::vector<std::int32_t> bucket_head_;
  std::vector<std::int32_t> next_in_bucket_;
  std::vector<std::uint32_t> bucket_of_;
  int count_ = 0;
};

// The part names read from one part list.
struct PartNameTable {
  static constexpr int kSlots = 20;
  static constexpr std::size_t kSlotSize = 16;
  std::array<std::array<char, kSlotSize>, kSlots> slots{};
  int count = 0;
};

// What reading one index file (and its part lists) came to.
enum class IndexScan {
  kRead,        // read to its end (or its first invalid record)
  kMissing,     // the index file does not exist: nothing to mark
  kUnreadable,  // it, or one of its part lists, exists but could not be opened or read
};

// The index files of one mailbox that have been read and need a cut,
// each still open deny-write, so that no other station writes one of them
// between its read and its cut. The cuts wait until every index file and
// part list of the mailbox has been read; a file is closed uncut when the
// mailbox is passed over.
class HeldIndexFiles {
 public:
  // DOS gives a program 15 file handles. While the next index file and
  // one of its part lists are read, two of them are in use besides the
  // files held.
  static constexpr int kLimit = 13;

  explicit HeldIndexFiles(dos::Dos& dos) : dos_(dos) {}
  HeldIndexFiles(const HeldIndexFiles&) = delete;
  HeldIndexFiles& operator=(const HeldIndexFiles&) = delete;
  ~HeldIndexFiles() { Release(); }

  int count() const { return count_; }
  bool full() const { return count_ == kLimit; }
  // Takes over an open index file that is to be cut at the length.
  void Hold(dos::u16 handle, dos::u32 length);
  // The one step that changes index files: cuts every held file at its
  // length and closes it. False when a cut failed: that file still holds
  // the records behind its valid ones, which may name files.
  bool CutAll();
  // Closes every held file uncut.
  void Release();

 private:
  struct Held {
    dos::u16 handle = 0;
    dos::u32 length = 0;
  };
  dos::Dos& dos_;
  std::array<Held, kLimit> held_{};
  int count_ = 0;
};

// Reads one index file: marks every candidate that its valid records
// reference (message file, attachment, the parts of a part list in the
// mailbox directory, which is the path without its last component). When
// the file holds more than its valid records, it stays open deny-write in
// held, to be cut after them; when held is full it is closed uncut and
// waits for a later run. kUnreadable (the file closed, nothing held) when
// the file or one of its part lists exists but cannot be opened or read.
IndexScan ScanMailboxIndex(dos::Dos& dos, const std::string& path,
                           MailboxCandidateTable& candidates, PartNameTable& parts,
                           HeldIndexFiles& held);

// The directory part of a path: everything up to and including its last
// '\' (or ':' of a drive), "" when it has none.
std::string DirectoryOf(const std::string& path);

}  // namespace mailbox_cleanup
