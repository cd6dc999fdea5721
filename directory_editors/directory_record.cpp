/*
 * Reads and fills directory records directly in their 128 raw bytes, and sorts the records of a
 * file into runs. Text passes through a Field's offset and width, so the bytes that are edited are
 * the bytes that go to disk. The run classifier sees type bytes alone and must get them from the
 * start of the file in order, because its state moves forward and never back.
 */
#include "directory_record.h"

#include <algorithm>
#include <cstring>

#include "dos/ascii.h"
#include "dos/fields.h"

namespace mhs {

int CompareNames(const char* a, const char* b) { return dos::CompareNoCase(a, b); }

DirectoryRecord DirectoryRecord::FromBytes(const u8* data, std::size_t count) {
  DirectoryRecord record;
  // The constructor has zeroed the record, so a short count leaves zeros behind the copied bytes;
  // a count above 128 is capped.
  std::memcpy(record.bytes_.data(), data, std::min(count, kRecordSize));
  return record;
}

// A field's text stops short of its last byte, which is the NUL's place
// even where a record from elsewhere holds a character there.
std::string DirectoryRecord::Text(Field field) const {
  return std::string(dos::FieldText(bytes_.data() + field.offset, field.width - 1));
}

bool DirectoryRecord::SetText(Field field, const std::string& text) {
  return dos::PutField(bytes_.data() + field.offset, field.width, text);
}

bool DirectoryRecord::HasForeignApplication() const {
  for (std::size_t slot = 0; slot < kAppNameCount; ++slot) {
    std::string app = app_name(slot);
    // An empty slot names no application, so a record with five empty slots gives false.
    if (!app.empty() && !NamesEqual(app.c_str(), "POSTMAST")) return true;
  }
  return false;
}

DirectoryRecord DirectoryRecord::User(const std::string& name, const std::string& full_name,
                                      const std::string& password) {
  DirectoryRecord record;
  record.set_type(kTypeUser);
  // Whether each text fitted is not reported: a name of more than 8 characters is stored cut.
  record.SetText(kName, name);
  record.SetText(kFullName, full_name);
  record.SetText(kPassword, password);
  record.SetText(AppNameField(0), "POSTMAST");
  return record;
}

DirectoryRecord DirectoryRecord::Nickname(const std::string& nickname, const std::string& comment,
                                          const std::string& address) {
  DirectoryRecord record;
  record.set_type(kTypeNickname);
  record.SetText(kName, nickname);
  record.SetText(kComment, comment);
  record.SetText(kAddress, address);
  return record;
}

bool NetDirHostRecord::SetHost(const std::string& host_name) {
  // The limit is 8 characters, from the narrower field, so name and NUL also fit the 10-byte copy.
  if (host_name.empty() || host_name.size() > kHostName.width - 1) return false;
  // The name and its NUL only: the bytes behind them in either field stay
  // as they were, like every other byte of the record.
  u8* bytes = record_.data();
  std::memcpy(bytes + kHostName.offset, host_name.c_str(), host_name.size() + 1);
  bytes[kKindOffset] = kKindLocal;
  std::memcpy(bytes + kHostCopy.offset, host_name.c_str(), host_name.size() + 1);
  return true;
}

Run RunClassifier::Next(u8 type) {
  const int t = SignedType(type);
  const int table = kind_.table_type;
  // A type that ends one run is tested against the next in the same call, so runs may be empty.
  // With table type 3 and leading_max 2, the types 0, 3, 2, 3, 1, 8, 3 give leading, table, gap,
  // second, dropped, tail, tail.
  switch (state_) {
    case Run::kLeading:
      if (t <= kind_.leading_max) return Run::kLeading;
      state_ = Run::kTable;
      [[fallthrough]];
    case Run::kTable:
      if (t == table) return Run::kTable;
      state_ = Run::kGap;
      [[fallthrough]];
    case Run::kGap:
      if (t < table) return Run::kGap;
      state_ = Run::kSecond;
      [[fallthrough]];
    case Run::kSecond:
      if (t == table) return Run::kSecond;
      state_ = Run::kDropped;
      [[fallthrough]];
    case Run::kDropped:
      if (t <= table) return Run::kDropped;
      state_ = Run::kTail;
      [[fallthrough]];
    case Run::kTail:
      return Run::kTail;
  }
  return Run::kTail;
}

std::vector<Run> ClassifyRuns(const std::vector<u8>& types, EditorKind kind) {
  RunClassifier classifier(kind);
  std::vector<Run> runs;
  runs.reserve(types.size());
  for (u8 type : types) runs.push_back(classifier.Next(type));
  return runs;
}

}  // namespace mhs
