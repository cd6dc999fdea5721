#include "rostmake.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "directory_record.h"
#include "dos/ascii.h"
#include "netware/shell.h"
#include "pc.h"
#include "sort_name.h"

namespace user_lists {

namespace {

constexpr int kFatal = 255;

const char kPublicDir[] = "SYS:MAIL\\PUBLIC";
const char kUserListPath[] = "SYS:MAIL\\PUBLIC\\USERLIST.DIR";
// Read, Open and File scan.
constexpr netware::u8 kListRights =
    netware::kRightRead | netware::kRightOpen | netware::kRightFileScan;

// The text of a table entry runs from offset 10 and ends at the latest
// before byte 35, where a password or an address begins: at most 25
// characters.
constexpr std::size_t kPasswordOrAddressOffset = 35;
constexpr mhs::Field kListedText{10, kPasswordOrAddressOffset - 10 + 1};

// Compares two fields of the same width byte by byte, A-Z folded; a field
// ends at its NUL or its width.
int CompareField(const std::uint8_t* a, const std::uint8_t* b, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    unsigned char x = dos::FoldAscii(static_cast<char>(a[i]));
    unsigned char y = dos::FoldAscii(static_cast<char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

int CompareEntries(const UserListRecord& a, const UserListRecord& b, SortKey key) {
  if (key == SortKey::kName) {
    return CompareField(a.data() + UserListRecord::kNameOffset,
                        b.data() + UserListRecord::kNameOffset, UserListRecord::kNameWidth);
  }
  return CompareField(a.data() + UserListRecord::kTextOffset,
                      b.data() + UserListRecord::kTextOffset, UserListRecord::kTextWidth);
}

// Writes the table's records into the list file, over whatever it held.
// fill makes the record of entry i.
void WriteListFile(RostmakeRun& run, const std::string& path,
                   const std::function<void(int, UserListRecord&)>& fill) {
  dos::Dos& dos = run.pc.dos;
  dos::u16 handle = 0;
  bool created = false;
  if (dos.Open(path.c_str(), dos::kOpenReadWrite | dos::kShareDenyNone, &handle) != dos::kOk) {
    if (dos.Create(path.c_str(), 0, &handle) != dos::kOk) {
      dos.ErrPrintf("Error Opening File:  %s\n", path.c_str());
      EndProgram(kFatal);
    }
    created = true;
  }
  if (created) {
    dos.ErrPrintf("File Created:  %s\n", path.c_str());
  } else {
    dos.ErrPrintf("Updating %s\r", path.c_str());
  }
  auto write_failed = [&] {
    dos.ErrPrintf("Error writing to file:  %s\n", path.c_str());
    dos.Close(handle);
    EndProgram(kFatal);
  };
  UserListRecord record;
  dos::u16 written = 0;
  for (int i = 0; i < run.users.count; ++i) {
    record.Clear();
    fill(i, record);
    // A short write counts as a failure too: the records behind it would
    // no longer sit on their 90-byte boundaries.
    if (dos.Write(handle, record.data(), UserListRecord::kSize, &written) != dos::kOk ||
        written != UserListRecord::kSize) {
      write_failed();
    }
  }
  // The file ends here; an old tail that stayed would read as more users.
  if (dos.Write(handle, record.data(), 0, &written) != dos::kOk) write_failed();
  // The list is on disk, and the name of a list made new, when the run
  // says it is complete.
  if (dos.Commit(handle) != dos::kOk || (created && dos.CommitName(path.c_str()) != dos::kOk))
    write_failed();
  dos.Close(handle);
}

// Small lists are not kept: an old copy goes.
void DeleteListFile(RostmakeRun& run, const std::string& path) {
  if (run.pc.dos.Delete(path.c_str()) == dos::kOk) {
    run.pc.dos.ErrPrintf("File Deleted:  %s.\n", path.c_str());
  }
}

// Makes the object a trustee of the new public directory with the list
// rights; an object that the bindery does not know is passed over.
void GrantListRights(RostmakeRun& run, const char* object, netware::u16 type, const char* what) {
  netware::Shell& net = run.pc.net();
  netware::u32 id = 0;
  if (net.GetBinderyObjectID(object, type, &id) != netware::kOk) return;
  netware::u8 code = net.AddTrusteeToDirectory(0, kPublicDir, id, kListRights);
  if (code != netware::kOk) {
    run.pc.dos.ErrPrintf("Error %d (%Xh) granting %s rights to %s.\n", code, code, what,
                         kPublicDir);
  } else {
    run.pc.dos.ErrPrintf("%s has been granted [ROS]/[RF] rights to %s.\n", what, kPublicDir);
  }
}

// The list of the bindery's users.
[[noreturn]] void BinderyList(RostmakeRun& run) {
  dos::Dos& dos = run.pc.dos;
  netware::Shell& net = run.pc.net();
  UserTable& users = run.users;

  dos.ErrPrintf("Sorting Users...\r");
  netware::u32 last_id = 0xFFFFFFFF;
  while (users.count < UserTable::kSlots) {
    char name[48] = {};
    if (net.ScanBinderyObject("*", netware::kTypeUser, &last_id, name, nullptr, nullptr, nullptr,
                              nullptr) != netware::kOk) {
      break;
    }
    std::string text = ReadIdentification(net, name);
    if (!text.empty() && text[0] == '.') continue;  // a hidden user
    UserListRecord& entry = users.entries[users.count];
    entry.Clear();
    entry.set_name(name);
    ++users.count;
    dos.ErrPrintf("Sorting Users...%d\r", users.count);
  }
  std::stable_sort(users.entries.begin(), users.entries.begin() + users.count,
                   [](const UserListRecord& a, const UserListRecord& b) {
                     return CompareEntries(a, b, SortKey::kName) < 0;
                   });
  dos.PutErr(std::string(40, ' ') + "\r");

  // Everyone may read the lists in a public directory made here; one that
  // existed keeps its rights.
  if (dos.MkDir(kPublicDir) == dos::kOk) {
    GrantListRights(run, "EVERYONE", netware::kTypeGroup, "EVERYONE group");
    GrantListRights(run, "GUEST", netware::kTypeUser, "GUEST user");
  }

  const std::string path = kUserListPath;
  if (users.count <= kBinderyListThreshold) {
    DeleteListFile(run, path);
    EndProgram(0);
  }
  WriteListFile(run, path, [&](int i, UserListRecord& record) {
    std::string login = users.entries[i].name();
    record.set_name(login);
    record.set_text(ReadIdentification(net, login.c_str()));
  });
  dos.ErrPrintf("Update Complete!  %s updated.  %d users.\n", path.c_str(), users.count);
  EndProgram(0);
}

// Whether a directory record belongs in the lists of its table.
bool Listed(const UserTable& users, const mhs::DirectoryRecord& record) {
  mhs::u8 type = record.type();
  if (type != mhs::kTypeUser && type != mhs::kTypeNickname && type != mhs::kTypeOtherName) {
    return false;
  }
  std::string name = record.name();
  if (mhs::NamesEqual(name.c_str(), "-POST-") || mhs::NamesEqual(name.c_str(), "-DM4WARD")) {
    return false;
  }
  if (record.data()[mhs::kFullName.offset] == '.') return false;
  mhs::u8 secret = record.data()[kPasswordOrAddressOffset];
  if (secret == '&' || secret == '$') return false;
  // The first record of a name wins.
  UserListRecord probe;
  probe.set_name(name);
  for (int i = 0; i < users.count; ++i) {
    if (CompareEntries(users.entries[i], probe, SortKey::kName) == 0) return false;
  }
  return true;
}

// The DIR and DI2 lists of one table (file name as the search found it).
void TableLists(RostmakeRun& run, const char* table_name) {
  dos::Dos& dos = run.pc.dos;
  UserTable& users = run.users;
  const std::string path = run.base + table_name;
  users.count = 0;

  dos::u16 handle = 0;
  if (dos.Open(path.c_str(), dos::kOpenRead | dos::kShareDenyNone, &handle) != dos::kOk) return;
  for (;;) {
    mhs::u8 buffer[mhs::kRecordSize];
    dos::u16 got = 0;
    if (dos.Read(handle, buffer, sizeof buffer, &got) != dos::kOk || got == 0) break;
    // A torn last record is taken with its missing bytes zero.
    mhs::DirectoryRecord record = mhs::DirectoryRecord::FromBytes(buffer, got);
    if (!Listed(users, record)) continue;
    if (users.count == UserTable::kSlots) {
      dos.ErrPrintf("Sorting Users for %s...%d            \r", table_name, users.count + 1);
      dos.ErrPrintf("\aERROR!  Too many users, contact Quendrel for a program update.\n");
      dos.Close(handle);
      EndProgram(kFatal);
    }
    UserListRecord& entry = users.entries[users.count];
    entry.Clear();
    entry.set_name(record.name());
    entry.set_text(record.Text(kListedText));
    ++users.count;
    dos.ErrPrintf("Sorting Users for %s...%d            \r", table_name, users.count);
  }
  dos.Close(handle);

  const std::string stem = path.substr(0, path.size() - 4);
  auto copy_entry = [&](int i, UserListRecord& record) { record = users.entries[i]; };

  ExchangeSort(users, SortKey::kName);
  const std::string dir_list = stem + ".DIR";
  if (users.count <= kTableListThreshold) {
    DeleteListFile(run, dir_list);
  } else {
    WriteListFile(run, dir_list, copy_entry);
    dos.ErrPrintf("%s update complete!  %d users.\n", dir_list.c_str(), users.count);
  }

  for (int i = 0; i < users.count; ++i) {
    std::string text = users.entries[i].text();
    users.entries[i].set_text(MakeSortName(dos, text));
  }
  ExchangeSort(users, SortKey::kText);
  const std::string di2_list = stem + ".DI2";
  if (users.count <= kTableListThreshold) {
    DeleteListFile(run, di2_list);
  } else {
    WriteListFile(run, di2_list, copy_entry);
    dos.ErrPrintf("%s update complete!  %d users.\n", di2_list.c_str(), users.count);
  }
}

// The lists of every directory table below MV.
[[noreturn]] void TableListsAll(RostmakeRun& run, const char* mv) {
  dos::Dos& dos = run.pc.dos;
  run.base = dos::UpperAscii(mv);
  EnsureTrailingBackslash(run.base);
  run.base += "MHS\\MAIL\\PUBLIC\\";

  const std::string pattern = run.base + "*.TAB";
  dos::FindData found;
  for (dos::u16 err = dos.FindFirst(pattern.c_str(), 0, &found); err == dos::kOk;
       err = dos.FindNext(&found)) {
    TableLists(run, found.name);
  }
  dos.PutErr(std::string(44, ' ') + "\r");
  EndProgram(0);
}

}  // namespace

std::string ReadIdentification(netware::Shell& net, const char* login_name) {
  netware::u8 value[128] = {};
  netware::u8 more = 0, flags = 0;
  if (net.ReadPropertyValue(login_name, netware::kTypeUser, "IDENTIFICATION", 1, value, &more,
                            &flags) != netware::kOk) {
    return {};
  }
  std::size_t n = 0;
  while (n < UserListRecord::kTextWidth && value[n] != 0) ++n;
  return std::string(value, value + n);
}

void EnsureTrailingBackslash(std::string& path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  path += '\\';
}

void ExchangeSort(UserTable& table, SortKey key) {
  for (int i = 0; i < table.count; ++i) {
    for (int j = i + 1; j < table.count; ++j) {
      if (CompareEntries(table.entries[i], table.entries[j], key) > 0) {
        std::swap(table.entries[i], table.entries[j]);
      }
    }
  }
}

int UserListMain(Pc& pc, int /*argc*/, char** /*argv*/) {
  auto run = std::make_unique<RostmakeRun>(pc);
  pc.dos.ErrPrintf("\nROSTMAKE v1.04\n");
  pc.dos.ErrPrintf("Dovrant! Large User List Utility\n");
  pc.dos.ErrPrintf("\n");
  const char* mv = pc.dos.GetEnv("MV");
  if (mv == nullptr) BinderyList(*run);
  TableListsAll(*run, mv);
}

}  // namespace user_lists
