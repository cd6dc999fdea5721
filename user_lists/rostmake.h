// ROSTMAKE: writes pre-sorted user lists for large sites, so that the mail
// program can show a long address list without sorting it itself.
//
// Without MV: one list of the bindery's users, SYS:MAIL\PUBLIC\USERLIST.DIR,
// sorted by login name, each with the user's full name (IDENTIFICATION).
// With MV: for every directory table <MV>MHS\MAIL\PUBLIC\*.TAB a DIR list
// sorted by name and a DI2 list sorted by the sort name of each entry's
// text. A list is written only when it is large; otherwise an old copy is
// deleted. Every text goes to the standard error stream.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "user_list_record.h"

class Pc;
namespace netware {
class Shell;
}

namespace user_lists {

// The users or table entries of one list, each held as the record it
// becomes (name and text).
struct UserTable {
  static constexpr int kSlots = 5000;
  std::array<UserListRecord, kSlots> entries{};
  int count = 0;
};

// Lists of this many entries or fewer are not written.
inline constexpr int kBinderyListThreshold = 250;
inline constexpr int kTableListThreshold = 500;

// Everything one run of ROSTMAKE keeps.
struct RostmakeRun {
  explicit RostmakeRun(Pc& machine) : pc(machine) {}
  Pc& pc;
  UserTable users;
  std::string base;  // <MV>MHS\MAIL\PUBLIC\ in MHS mode
};

// The first 41 characters of the user's IDENTIFICATION (segment 1), or
// an empty text when it cannot be read.
std::string ReadIdentification(netware::Shell& net, const char* login_name);

// Removes every trailing backslash and appends exactly one.
void EnsureTrailingBackslash(std::string& path);

// Which field a table is sorted on.
enum class SortKey { kName, kText };

// Sorts the table in place by exchange: each entry is compared with every
// later one and the two are swapped whenever the earlier compares greater
// (A-Z folded to a-z, bytes unsigned). Equal keys end where this leaves
// them.
void ExchangeSort(UserTable& table, SortKey key);

int UserListMain(Pc& pc, int argc, char** argv);

}  // namespace user_lists
