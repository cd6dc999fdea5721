// The table of user names that the batch utilities load before they work
// through the users (BOXTRIM from the bindery or the user records of
// NETDIR.TAB, MBXPREP and SHORTMAP from the bindery): a fixed number of
// fixed slots, each a NUL-terminated name of at most 47 characters (a
// bindery object name) with zeros after it, filled in the order the names
// come and sorted by name before use. The table never grows: a name that
// comes once it is full is counted as left out, and the program says what
// it does about that. Each program sizes its own table.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "dos/ascii.h"
#include "dos/fields.h"

namespace mhs {

template <int Slots, std::size_t SlotSize>
struct UserNameTable {
  static constexpr int kSlots = Slots;
  static constexpr std::size_t kSlotSize = SlotSize;
  static constexpr std::size_t kNameMax = 47;
  static_assert(kSlotSize > kNameMax, "a slot holds the longest name and its NUL");

  std::array<std::array<char, kSlotSize>, kSlots> slots{};
  int count = 0;
  // Names that came once the table was full.
  int left_out = 0;

  void Clear() { count = 0, left_out = 0; }
  // Stores the name, cut to 47 characters; counts it as left out when the
  // table is full.
  void Add(std::string_view name) {
    if (count == kSlots) {
      ++left_out;
      return;
    }
    dos::PutField(slot(count).data(), kSlotSize, name.substr(0, kNameMax));
    ++count;
  }
  // By name as names compare everywhere: the letters folded to lower case,
  // then byte by byte; names that compare equal keep their order.
  void Sort() {
    std::stable_sort(slots.begin(), slots.begin() + count,
                     [](const std::array<char, kSlotSize>& a, const std::array<char, kSlotSize>& b) {
                       return dos::LessNoCase(dos::FieldText(a.data(), kSlotSize),
                                              dos::FieldText(b.data(), kSlotSize));
                     });
  }
  const char* name(int i) const { return slot(i).data(); }

 private:
  std::array<char, kSlotSize>& slot(int i) { return slots[static_cast<std::size_t>(i)]; }
  const std::array<char, kSlotSize>& slot(int i) const { return slots[static_cast<std::size_t>(i)]; }
};

}  // namespace mhs
