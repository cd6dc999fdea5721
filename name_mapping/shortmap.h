// SHORTMAP: makes the first user among the trustees of each MHS user
// directory the owner of that directory's name as his MHS name, rebuilds
// the index of the map, and creates the NetWare mail directory of every
// user who lacks one. Drive A: names MHS\MAIL\USERS for the length of the
// run.
#pragma once

#include <array>
#include <cstddef>

class Pc;

namespace name_mapping {

// The users of the bindery in scan order, then sorted by name.
struct ShortmapUserTable {
  static constexpr int kSlots = 2000;
  static constexpr std::size_t kSlotSize = 64;
  std::array<std::array<char, kSlotSize>, kSlots> slots{};
  int count = 0;
  int left_out = 0;  // users that did not fit

  // Stores the login name (at most 47 characters); counts it as left out
  // when the table is full.
  void Add(const char* login);
  void Sort();
  const char* name(int i) const { return slots[static_cast<std::size_t>(i)].data(); }
};

int ShortNameMappingMain(Pc& pc, int argc, char** argv);

}  // namespace name_mapping
