// The 128-byte record of an MHS directory file (NETDIR.TAB and the address
// books *.TAB in MHS\MAIL\PUBLIC\), the first record of NETDIR.TAB as the
// local setup writes it, and the division of a file into the runs that the
// two directory editors load and save.
//
// A directory file is a plain sequence of records with no header and no
// count. Text fields are NUL-terminated strings inside their field; every
// byte behind a string and outside the fields is zero in records that the
// editors write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mhs {

using u8 = std::uint8_t;

constexpr std::size_t kRecordSize = 128;

// Record types (byte 0). Below 2 (0, 1 and, compared signed, 80h-FFh) is a
// header record.
enum : u8 {
  kTypeHeader = 0,
  kTypeUser = 2,
  kTypeNickname = 3,
  kTypeOtherName = 8,
};

// A text field: its offset in the record and its width, the NUL included.
struct Field {
  std::size_t offset;
  std::size_t width;
};

// Fields of every record type that carries a name (2, 3 and 8).
constexpr Field kName{1, 9};
// User record (type 2).
constexpr Field kFullName{10, 25};
constexpr Field kPassword{35, 11};
constexpr std::size_t kAppNameOffset = 46;  // five slots of 9 bytes
constexpr std::size_t kAppNameCount = 5;
constexpr std::size_t kAppNameWidth = 9;
// Nickname record (type 3).
constexpr Field kComment{10, 25};
constexpr Field kAddress{35, 69};
// Other-name record (type 8).
constexpr Field kOtherText{10, 25};
// Header record.
constexpr Field kHostName{2, 9};          // NETDIR.TAB only
constexpr Field kDescription{21, 25};     // address books only
constexpr Field kOwner{46, 48};           // who may edit the book without supervisor rights
constexpr std::size_t kKindOffset = 117;  // NETDIR.TAB only
constexpr Field kHostCopy{118, 10};       // NETDIR.TAB only

constexpr Field AppNameField(std::size_t slot) {
  return Field{kAppNameOffset + slot * kAppNameWidth, kAppNameWidth};
}

// The record type as the editors compare it: a signed byte.
constexpr int SignedType(u8 type) { return static_cast<std::int8_t>(type); }
constexpr bool IsHeaderType(u8 type) { return SignedType(type) < 2; }

// Names are compared byte by byte with A-Z folded to a-z on both sides; the
// first differing pair decides as unsigned bytes, and a name that ends
// first is the lower one. So '_' and the digits sort before the letters.
int CompareNames(const char* a, const char* b);
inline bool NamesEqual(const char* a, const char* b) { return CompareNames(a, b) == 0; }

class DirectoryRecord {
 public:
  DirectoryRecord() { bytes_.fill(0); }
  // A record from what a read returned: a short read (1 to 127 bytes)
  // still makes a whole record, the missing bytes zero.
  static DirectoryRecord FromBytes(const u8* data, std::size_t count);

  u8* data() { return bytes_.data(); }
  const u8* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return kRecordSize; }
  void Clear() { bytes_.fill(0); }

  u8 type() const { return bytes_[0]; }
  void set_type(u8 type) { bytes_[0] = type; }
  int signed_type() const { return SignedType(bytes_[0]); }
  bool is_header() const { return IsHeaderType(bytes_[0]); }

  // The string of a field: up to its NUL, never more than width - 1 bytes.
  std::string Text(Field field) const;
  // Stores text in a field and zeros the rest of it. Text longer than
  // width - 1 is cut there; the result says whether it fitted whole.
  bool SetText(Field field, const std::string& text);

  std::string name() const { return Text(kName); }
  std::string full_name() const { return Text(kFullName); }
  std::string password() const { return Text(kPassword); }
  std::string app_name(std::size_t slot) const { return Text(AppNameField(slot)); }
  std::string comment() const { return Text(kComment); }
  std::string address() const { return Text(kAddress); }
  std::string description() const { return Text(kDescription); }
  std::string owner() const { return Text(kOwner); }
  std::string host_name() const { return Text(kHostName); }
  u8 kind() const { return bytes_[kKindOffset]; }
  std::string host_copy() const { return Text(kHostCopy); }

  // A user record names an application other than POSTMAST (compared
  // case-insensitively) in one of its five slots.
  bool HasForeignApplication() const;

  // A fresh user record: type 2, the three texts, "POSTMAST" in the first
  // application slot, everything else zero.
  static DirectoryRecord User(const std::string& name, const std::string& full_name,
                              const std::string& password);
  // A fresh nickname record: type 3, nickname, comment and address.
  static DirectoryRecord Nickname(const std::string& nickname, const std::string& comment,
                                  const std::string& address);

  bool operator==(const DirectoryRecord& other) const { return bytes_ == other.bytes_; }

 private:
  std::array<u8, kRecordSize> bytes_;
};

// The first record of NETDIR.TAB as the local setup writes it: the MHS host
// name at 2, the kind letter at 117 and a copy of the host name at 118; all
// other bytes stay as found.
class NetDirHostRecord {
 public:
  static constexpr u8 kKindLocal = 'F';    // written by the local setup
  static constexpr u8 kKindGateway = 'G';  // what the trustee mapping requires

  NetDirHostRecord() = default;
  explicit NetDirHostRecord(const DirectoryRecord& record) : record_(record) {}

  std::string host_name() const { return record_.host_name(); }
  u8 kind() const { return record_.kind(); }
  std::string host_copy() const { return record_.host_copy(); }

  // Stores the host name (1 to 8 characters) with its NUL at 2 and 118 and
  // 'F' at 117; the rest of both fields is left as it was.
  // False, and the record unchanged, when the name does not fit.
  bool SetHost(const std::string& host_name);

  DirectoryRecord& record() { return record_; }
  const DirectoryRecord& record() const { return record_; }

 private:
  DirectoryRecord record_;
};

// How an editor divides its file: T, the type it edits, and L, the highest
// type of the leading run it keeps in front.
struct EditorKind {
  u8 table_type;
  int leading_max;
};
constexpr EditorKind kUserEditor{kTypeUser, 1};
constexpr EditorKind kNicknameEditor{kTypeNickname, 2};

// The runs of a directory file read from its start.
enum class Run {
  kLeading,  // type at most L: kept, rewritten first
  kTable,    // type T: the table the editor shows
  kGap,      // type below T after the table: dropped on save
  kSecond,   // type T after the gap: kept right behind the table
  kDropped,  // type at most T after the second run, before the tail
  kTail,     // from the first type above T to the end: kept last
};

// Classifies the records of a file one by one, in file order.
class RunClassifier {
 public:
  explicit RunClassifier(EditorKind kind) : kind_(kind) {}
  Run Next(u8 type);

 private:
  EditorKind kind_;
  Run state_ = Run::kLeading;
};

// The run of every record type in file order.
std::vector<Run> ClassifyRuns(const std::vector<u8>& types, EditorKind kind);

}  // namespace mhs
