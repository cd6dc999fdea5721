#include "parent_environment.h"

#include <algorithm>
#include <cstring>

#include "dos/ascii.h"
#include "dos/dos.h"

namespace directory_setup {

bool EntryStartsWith(const char* name, const u8* entry) {
  while (*name && *entry) {
    if (static_cast<u8>(*name) != *entry) return false;
    ++name;
    ++entry;
  }
  return *name == '\0';
}

u16 FarStringLength(const u8* text) {
  u16 n = 0;
  while (text[n]) ++n;
  return n;
}

int CharIndex(const char* text, char c) {
  for (int i = 0; text[i]; ++i) {
    if (text[i] == c) return i;
  }
  return -1;
}

u16 ParentEnvironment::FindParentEnvironment() {
  if (found_) return found_;
  if (!dos_.HasArena()) return 0;
  dos::Memory& m = dos_.Mem();
  const u16 parent = m.Word(dos_.OwnPsp(), kPspParent);
  std::uint32_t header = static_cast<u16>(parent - 1);
  if (m.Byte(static_cast<u16>(header), kMcbSignature) != 'M' ||
      m.Word(static_cast<u16>(header), kMcbOwner) != parent) {
    return 0;
  }
  // The first later block that the parent owns. The last block of the
  // arena is never taken, and a chain that would run past the top of
  // memory ends the walk.
  for (;;) {
    header += m.Word(static_cast<u16>(header), kMcbParagraphs) + 1u;
    if (header > 0xFFFF) return 0;
    const u16 h = static_cast<u16>(header);
    if (m.Byte(h, kMcbSignature) != 'M') return 0;
    if (m.Word(h, kMcbOwner) == parent) {
      found_ = static_cast<u16>(h + 1);
      return found_;
    }
  }
}

u8* ParentEnvironment::ParentEnvironmentPointer() {
  u16 segment = FindParentEnvironment();
  return segment ? dos_.Mem().At(segment, 0) : nullptr;
}

u16 ParentEnvironment::ParentEnvironmentCapacity() {
  u16 segment = FindParentEnvironment();
  if (!segment) return 0;
  const u16 own = dos_.Mem().Word(static_cast<u16>(segment - 1), kMcbParagraphs);
  // DOS cannot grow the block this far and answers the largest size it
  // could have. That size counts the free blocks behind it too, which are
  // not the block's to fill; the block keeps its own size.
  u16 largest = 0;
  if (dos_.ResizeBlock(segment, 0x8000, &largest) == dos::kOk) {
    dos_.ResizeBlock(segment, own, nullptr);
    largest = own;
  }
  std::uint32_t bytes = std::uint32_t(std::min(largest, own)) * 16;
  return static_cast<u16>(std::min<std::uint32_t>(bytes, 0xFFFF));
}

u8 ParentEnvironment::At(u16 offset) const { return dos_.Mem().Byte(found_, offset); }
void ParentEnvironment::Put(u16 offset, u8 value) { dos_.Mem().SetByte(found_, offset, value); }

long ParentEnvironment::DoubleNul(u16 capacity) const {
  for (std::uint32_t i = 0; i + 1 < capacity; ++i) {
    if (At(static_cast<u16>(i)) == 0 && At(static_cast<u16>(i + 1)) == 0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

u16 ParentEnvironment::ParentEnvironmentUsed() {
  u16 capacity = ParentEnvironmentCapacity();
  if (!capacity) return 0;
  long end = DoubleNul(capacity);
  return end < 0 ? capacity : static_cast<u16>(end + 2);
}

u16 ParentEnvironment::ParentEnvironmentFree() {
  u16 capacity = ParentEnvironmentCapacity();
  u16 used = ParentEnvironmentUsed();
  return capacity > used ? static_cast<u16>(capacity - used) : 0;
}

long ParentEnvironment::FindValue(const char* name) {
  u16 capacity = ParentEnvironmentCapacity();
  if (!capacity) return -1;
  long end = DoubleNul(capacity);
  if (end < 0) return -1;
  const std::uint32_t limit = static_cast<std::uint32_t>(end) + 1;  // the list's last NUL
  const std::size_t length = std::strlen(name);
  std::uint32_t pos = 0;
  for (;;) {
    if (pos >= limit) return -1;
    if (At(static_cast<u16>(pos)) == 0) {
      if (pos + 1 >= limit) return -1;
      ++pos;
    }
    bool starts = pos + length < limit;
    for (std::size_t i = 0; starts && i < length; ++i) {
      starts = At(static_cast<u16>(pos + i)) == static_cast<u8>(name[i]);
    }
    if (starts && At(static_cast<u16>(pos + length)) == '=') {
      return static_cast<long>(pos + length + 1);
    }
    while (pos < limit && At(static_cast<u16>(pos)) != 0) ++pos;
  }
}

u8* ParentEnvironment::FindParentVariable(const char* name) {
  long value = FindValue(name);
  return value < 0 ? nullptr : dos_.Mem().At(found_, static_cast<u16>(value));
}

int ParentEnvironment::SetParentVariable(char* assignment) {
  if (!FindParentEnvironment()) return -1;
  const int eq = CharIndex(assignment, '=');
  if (eq < 0) return -1;
  for (int i = 0; i < eq; ++i) assignment[i] = dos::ToUpperAscii(assignment[i]);
  assignment[eq] = '\0';
  const char* name = assignment;
  const char* value = assignment + eq + 1;
  const std::uint32_t new_length = std::strlen(value);

  long old_value = FindValue(name);
  if (old_value >= 0) {
    std::uint32_t free_room = ParentEnvironmentFree();
    std::uint32_t used = ParentEnvironmentUsed();
    std::uint32_t old_length = 0;
    while (At(static_cast<u16>(old_value + old_length)) != 0) ++old_length;
    if (free_room + old_length < new_length + 1) {
      assignment[eq] = '=';
      return -1;
    }
    // The entries behind the old one, up to the NUL of the last entry,
    // move down over it; one NUL behind them ends the list again.
    const std::uint32_t start = static_cast<std::uint32_t>(old_value) - eq - 1;
    const std::uint32_t last_nul = used - 2;
    std::uint32_t to = start;
    for (std::uint32_t from = static_cast<std::uint32_t>(old_value) + old_length + 1;
         from <= last_nul; ++from) {
      Put(static_cast<u16>(to++), At(static_cast<u16>(from)));
    }
    Put(static_cast<u16>(to), 0);
    // The only entry gone: the block is an empty environment.
    if (to == 0) Put(1, 0);
    if (new_length == 0) {
      assignment[eq] = '=';
      return 0;
    }
  } else if (new_length == 0) {
    // Deleting a variable that is not there changes nothing.
    assignment[eq] = '=';
    return 0;
  }

  assignment[eq] = '=';
  const std::uint32_t length = std::strlen(assignment);
  const std::uint32_t free_room = ParentEnvironmentFree();
  const std::uint32_t used = ParentEnvironmentUsed();
  if (free_room < length + 1) return -1;
  // Behind the NUL of the last entry; an empty environment gets the entry
  // at its start, where DOS looks for the first one.
  std::uint32_t at = used - 1;
  if (used == 2 && At(0) == 0) at = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    Put(static_cast<u16>(at + i), static_cast<u8>(assignment[i]));
  }
  Put(static_cast<u16>(at + length), 0);
  Put(static_cast<u16>(at + length + 1), 0);
  return 0;
}

}  // namespace directory_setup
