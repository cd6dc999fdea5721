// Key codes of the PC keyboard service: scan code in the high byte,
// character in the low byte.
#pragma once

#include <cstdint>

#include "dos/keyboard.h"

namespace window {

using u16 = std::uint16_t;

enum : u16 {
  kKeyEsc = 0x011B,
  kKeyBackspace = 0x0E08,
  kKeyTab = 0x0F09,
  kKeyShiftTab = 0x0F00,
  kKeyEnter = 0x1C0D,
  kKeyCtrlEnter = 0x1C0A,
  kKeyCtrlY = 0x1519,
  kKeyF1 = 0x3B00,
  kKeyF2 = 0x3C00,
  kKeyF3 = 0x3D00,
  kKeyF4 = 0x3E00,
  kKeyF5 = 0x3F00,
  kKeyF6 = 0x4000,
  kKeyF7 = 0x4100,
  kKeyF8 = 0x4200,
  kKeyF9 = 0x4300,
  kKeyF10 = 0x4400,
  kKeyHome = 0x4700,
  kKeyUp = 0x4800,
  kKeyPgUp = 0x4900,
  kKeyLeft = 0x4B00,
  kKeyRight = 0x4D00,
  kKeyEnd = 0x4F00,
  kKeyDown = 0x5000,
  kKeyPgDn = 0x5100,
  kKeyIns = 0x5200,
  kKeyDel = 0x5300,
};

// The code the keyboard gives for an ASCII character typed on a US
// keyboard (scan code of the key that produces it, the character low).
using dos::AsciiKey;

}  // namespace window
