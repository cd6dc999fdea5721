// The call by which a program finds a resident mail program and reaches
// its data, and the two hand-offs by which the new-mail checker leaves
// resources in the resident's process.
//
// The call is the BIOS keyboard interrupt with AX = B0B1h, DS and ES the
// caller's data segment and DS:DI the name of the resident. A resident
// that recognises the name answers AX = B1B0h with:
//   DS:BX  its wake-up flag (1 byte; 0 = no wake pending),
//   DS:DX  its shared area (DX = 0: none),
//   CX     the segment of its program segment prefix (0: DS is that segment).
// The word at offset 0 of the resident's data segment is its lock handle.
#pragma once

#include <cstdint>

#include "bios/bios.h"

class Pc;

namespace new_mail_check {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

inline constexpr u16 kWakeupRequest = 0xB0B1;
inline constexpr u16 kWakeupAnswer = 0xB1B0;

// What a resident answered; nothing but `answered` means anything when it
// is false.
struct ResidentAnswer {
  bool answered = false;
  u16 segment = 0;      // DS: the resident's data segment
  u16 flag = 0;         // BX: offset of the wake-up flag
  u16 shared_area = 0;  // DX: offset of the shared area, 0 = none
  u16 psp = 0;          // CX as answered
  // The resident's process: CX, or DS when CX is 0.
  u16 Process() const { return psp ? psp : segment; }
};

// The shared area at DS:DX of the answer.
struct ResidentSharedArea {
  static constexpr u16 kSemaphore1Handle = 0;  // two words, the CX word first
  static constexpr u16 kSemaphore2Handle = 4;
  static constexpr u16 kSemaphore1Name = 8;  // length byte, then the text
  static constexpr u16 kSemaphore2Name = 20;
  static constexpr u16 kNoHandle = 0xFFFF;
};

// The lock file in which each resident holds one locked byte.
inline constexpr char kLockFileName[] = "PUBLIC\\DOVRANT.LCK";
inline constexpr u16 kLockFileSize = 2048;

// One call of the keyboard interrupt: name is the text at DS:DI, up to its
// NUL; cx and dx are the registers before the call.
ResidentAnswer ResidentWakeup(Pc& pc, const char* name, u16 cx = 0, u16 dx = 0);

// The resident's wake-up flag, read and written in its memory.
u8 WakeupFlag(Pc& pc, const ResidentAnswer& answer);
void SetWakeupFlag(Pc& pc, const ResidentAnswer& answer, u8 value);

// Opens the two semaphores named in the shared area of a resident that
// has one, as the resident's process, and stores their handles there.
// Nothing happens without an answer or without a shared area; the current
// process is the caller's own again afterwards.
void OpenResidentSemaphores(Pc& pc, const char* name);

// Gives a resident without a shared area an open handle of the lock file
// <mail_dir>PUBLIC\DOVRANT.LCK with the first free byte locked, unless the
// resident's lock handle can still be read. mail_dir ends in a backslash.
void TakeResidentLockSlot(Pc& pc, const char* name, const char* mail_dir);

}  // namespace new_mail_check
