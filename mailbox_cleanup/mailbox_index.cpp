#include "mailbox_index.h"

#include <algorithm>
#include <cstring>

#include "dos/ascii.h"
#include "dos/fields.h"

namespace mailbox_cleanup {

namespace {

std::string_view SlotText(const std::array<char, 16>& slot) {
  return dos::FieldText(slot.data(), slot.size());
}

void MarkParts(MailboxCandidateTable& candidates, PartNameTable& parts) {
  for (int i = 0; i < parts.count; ++i) candidates.Mark(SlotText(parts.slots[i]));
}

// Opens an index file or part list for reading and writing, deny write.
// A read-only file, which refuses that, is opened for reading, deny
// write, and *writable is false. kMissing when DOS finds no file of the
// name (a directory counts as none), kUnreadable for any other failure.
IndexScan OpenDenyWrite(dos::Dos& dos, const std::string& path, dos::u16* handle, bool* writable) {
  *writable = true;
  dos::u16 err = dos.Open(path.c_str(), dos::kOpenReadWrite | dos::kShareDenyWrite, handle);
  if (err == dos::kOk) return IndexScan::kRead;
  if (err == dos::kErrFileNotFound || err == dos::kErrPathNotFound) return IndexScan::kMissing;
  dos::u16 attr = 0;
  if (err != dos::kErrAccessDenied || dos.GetAttributes(path.c_str(), &attr) != dos::kOk) {
    return IndexScan::kUnreadable;
  }
  if (attr & dos::kAttrDirectory) return IndexScan::kMissing;
  if (!(attr & dos::kAttrReadOnly)) return IndexScan::kUnreadable;
  *writable = false;
  err = dos.Open(path.c_str(), dos::kOpenRead | dos::kShareDenyWrite, handle);
  return err == dos::kOk ? IndexScan::kRead : IndexScan::kUnreadable;
}

// Reads the part list named by a record into the part-name table. A list
// of more than the table holds is marked a tableful at a time, so that
// every part it names is marked. Only a file is a part list: a name that
// finds none (missing, a directory, "." or "..", a name DOS cannot open)
// gives the record no parts.
IndexScan ReadPartList(dos::Dos& dos, const std::string& path, MailboxCandidateTable& candidates,
                       PartNameTable& parts) {
  dos::FindData found;
  if (dos.FindFirst(path.c_str(), dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory,
                    &found) != dos::kOk ||
      (found.attr & dos::kAttrDirectory)) {
    return IndexScan::kRead;
  }
  dos::u16 handle = 0;
  bool writable = false;
  IndexScan opened = OpenDenyWrite(dos, path, &handle, &writable);
  if (opened == IndexScan::kMissing) return IndexScan::kRead;
  if (opened != IndexScan::kRead) return opened;
  IndexScan result = IndexScan::kRead;
  for (;;) {
    if (parts.count == PartNameTable::kSlots) {
      MarkParts(candidates, parts);
      parts.count = 0;
    }
    auto& slot = parts.slots[parts.count];
    slot.fill(0);
    dos::u16 got = 0;
    if (dos.Read(handle, slot.data(), PartListEntry::kNameWidth, &got) != dos::kOk) {
      result = IndexScan::kUnreadable;
      break;
    }
    if (got == 0) break;
    slot[got] = 0;
    ++parts.count;
    dos::u32 position = 0;
    if (dos.Seek(handle, PartListEntry::kRestWidth, dos::kSeekCur, &position) != dos::kOk) {
      result = IndexScan::kUnreadable;
      break;
    }
  }
  dos.Close(handle);
  return result;
}

// Reads the valid records of an open index file from its start and marks
// what they reference. *valid_records is the count of valid records.
// kUnreadable after a failed read of the file or of a part list.
IndexScan ReadRecords(dos::Dos& dos, dos::u16 handle, const std::string& mailbox_dir,
                      MailboxCandidateTable& candidates, PartNameTable& parts,
                      dos::u32* valid_records) {
  *valid_records = 0;
  MailboxIndexRecord record;
  for (;;) {
    dos::u16 got = 0;
    if (dos.Read(handle, record.bytes.data(), MailboxIndexRecord::kSize, &got) != dos::kOk) {
      return IndexScan::kUnreadable;
    }
    if (got < MailboxIndexRecord::kSize || !record.date_valid()) return IndexScan::kRead;
    ++*valid_records;
    parts.count = 0;
    if (record.is_part_list() && !record.message_name().empty()) {
      std::string list = mailbox_dir + std::string(record.message_name());
      if (ReadPartList(dos, list, candidates, parts) != IndexScan::kRead) {
        return IndexScan::kUnreadable;
      }
    }
    candidates.Mark(record.message_name());
    if (record.has_attachment()) candidates.Mark(record.attachment_name());
    MarkParts(candidates, parts);
  }
}

}  // namespace

std::string_view MailboxIndexRecord::Text(std::size_t offset, std::size_t width) const {
  return dos::FieldText(bytes.data() + offset, width);
}

void MailboxIndexRecord::SetText(std::size_t offset, std::size_t width, std::string_view text) {
  dos::PutField(bytes.data() + offset, width, text);
}

void MailboxIndexRecord::set_attachment_name(std::string_view name) {
  std::size_t n = std::min(name.size(), kSize - kAttachmentName - 1);
  std::memcpy(bytes.data() + kAttachmentName, name.data(), n);
  bytes[kAttachmentName + n] = 0;
}

std::string_view PartListEntry::name() const { return dos::FieldText(bytes.data() + kName, kNameWidth); }

void PartListEntry::set_name(std::string_view name) {
  dos::PutField(bytes.data() + kName, kNameWidth, name);
}

void PartListEntry::set_rest(std::string_view text) {
  dos::PutFilledField(bytes.data() + kRest, kRestWidth, text);
}

MailboxCandidateTable::MailboxCandidateTable()
    : slots_(kSlots), bucket_head_(kBuckets, kNone), next_in_bucket_(kSlots, kNone),
      bucket_of_(kSlots, 0) {}

std::uint32_t MailboxCandidateTable::Hash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= dos::FoldAscii(c);
    h *= 16777619u;
  }
  return h & (kBuckets - 1);
}

void MailboxCandidateTable::Clear() {
  for (int i = 0; i < count_; ++i) bucket_head_[bucket_of_[i]] = kNone;
  count_ = 0;
}

bool MailboxCandidateTable::Add(std::string_view name) {
  if (count_ == kSlots) return false;
  auto& slot = slots_[count_];
  slot.fill(0);
  std::size_t n = std::min(name.size(), kSlotSize - 1);
  std::memcpy(slot.data(), name.data(), n);
  std::uint32_t b = Hash(std::string_view(slot.data(), n));
  bucket_of_[count_] = b;
  next_in_bucket_[count_] = bucket_head_[b];
  bucket_head_[b] = count_;
  ++count_;
  return true;
}

void MailboxCandidateTable::Mark(std::string_view name) {
  if (name.empty()) return;
  std::int32_t* link = &bucket_head_[Hash(name)];
  while (*link != kNone) {
    std::int32_t i = *link;
    auto& slot = slots_[i];
    if (slot[0] == 0) {  // marked earlier: drop it from the chain
      *link = next_in_bucket_[i];
      continue;
    }
    if (dos::EqualNoCase(dos::FieldText(slot.data(), kSlotSize), name)) {
      slot[0] = 0;
      *link = next_in_bucket_[i];
      continue;
    }
    link = &next_in_bucket_[i];
  }
}

void MailboxCandidateTable::MarkSlot(int i) { slots_[i][0] = 0; }

void HeldIndexFiles::Hold(dos::u16 handle, dos::u32 length) {
  held_[count_++] = Held{handle, length};
}

bool HeldIndexFiles::CutAll() {
  bool cut = true;
  for (int i = 0; i < count_; ++i) {
    // The DOS write of zero bytes makes the position the end of the file.
    dos::u32 position = 0;
    char none = 0;
    dos::u16 written = 0;
    if (dos_.Seek(held_[i].handle, static_cast<std::int32_t>(held_[i].length), dos::kSeekSet,
                  &position) != dos::kOk ||
        dos_.Write(held_[i].handle, &none, 0, &written) != dos::kOk) {
      cut = false;
    }
    dos_.Close(held_[i].handle);
  }
  count_ = 0;
  return cut;
}

void HeldIndexFiles::Release() {
  for (int i = 0; i < count_; ++i) dos_.Close(held_[i].handle);
  count_ = 0;
}

IndexScan ScanMailboxIndex(dos::Dos& dos, const std::string& path,
                           MailboxCandidateTable& candidates, PartNameTable& parts,
                           HeldIndexFiles& held) {
  dos::u16 handle = 0;
  bool writable = false;
  IndexScan result = OpenDenyWrite(dos, path, &handle, &writable);
  if (result != IndexScan::kRead) return result;
  dos::u32 valid = 0;
  result = ReadRecords(dos, handle, DirectoryOf(path), candidates, parts, &valid);
  // The size as a directory search gives it; a file that the search does
  // not find (hidden, system) is not cut.
  dos::u32 length = valid * static_cast<dos::u32>(MailboxIndexRecord::kSize);
  dos::FindData found;
  if (result == IndexScan::kRead && writable && !held.full() &&
      dos.FindFirst(path.c_str(), 0, &found) == dos::kOk && found.size != length) {
    held.Hold(handle, length);
    return result;
  }
  dos.Close(handle);
  return result;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t cut = path.find_last_of("\\:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace mailbox_cleanup
