// The environment block of the program that started this one (in practice
// the command interpreter), found through the DOS memory arena, and the
// setting, replacing or deleting of one NAME=value entry in it, so that the
// variable is still there once this program has ended.
//
// An environment block holds entries NAME=value, each ended by a NUL, and
// one more NUL after the last entry's; the rest of the block is free room.
// The block is never grown: what does not fit in it is refused.
#pragma once

#include <cstdint>

namespace dos {
class Dos;
}

namespace directory_setup {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

// Offsets into a memory control block and a program segment prefix.
inline constexpr u16 kMcbSignature = 0;   // 'M' = more blocks follow
inline constexpr u16 kMcbOwner = 1;       // PSP segment of the owner
inline constexpr u16 kMcbParagraphs = 3;  // size without the header
inline constexpr u16 kPspParent = 0x16;   // segment of the parent's PSP

// True when every character of name equals the character at the same place
// of entry (entry may go on behind it).
bool EntryStartsWith(const char* name, const u8* entry);
// Bytes before the next NUL.
u16 FarStringLength(const u8* text);
// Index of the first c in text, -1 when it does not occur before the NUL.
int CharIndex(const char* text, char c);

class ParentEnvironment {
 public:
  explicit ParentEnvironment(dos::Dos& dos) : dos_(dos) {}

  // The segment of the parent's environment block; 0 when there is none.
  // A successful search is kept for the rest of the run.
  u16 FindParentEnvironment();
  // Offset 0 of that block; null when there is none.
  u8* ParentEnvironmentPointer();
  // Size of the block in bytes; 0 when there is none.
  u16 ParentEnvironmentCapacity();
  // Bytes in use up to and including the terminating double NUL; 0 when
  // there is no parent environment. A block without a terminating double
  // NUL counts as full.
  u16 ParentEnvironmentUsed();
  // Capacity minus bytes in use.
  u16 ParentEnvironmentFree();
  // The first byte of the value of the entry NAME= (exact, case-sensitive
  // name); null when absent or when there is no parent environment.
  u8* FindParentVariable(const char* name);
  // Sets, replaces (the entry moves to the end) or, with an empty value,
  // deletes the variable. The name part of the caller's text is upper-cased
  // in place. 0 on success; -1 without a parent environment or room, and
  // then nothing is changed. The text must hold an '='.
  int SetParentVariable(char* assignment);

 private:
  u8 At(u16 offset) const;
  void Put(u16 offset, u8 value);
  // Offset of the terminating double NUL within the first capacity
  // bytes, or -1.
  long DoubleNul(u16 capacity) const;
  // Offset of the value of NAME=, or -1.
  long FindValue(const char* name);

  dos::Dos& dos_;
  u16 found_ = 0;
};

}  // namespace directory_setup
