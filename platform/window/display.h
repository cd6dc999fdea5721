// The devices behind the kit's screen model: what shows the screen, and
// how a keyboard waits while the kit's idle hook runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bios/bios.h"

namespace window {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

// One character cell: CP437 character and PC text attribute (background in
// bits 4-6, foreground in bits 0-3, blink in bit 7).
struct Cell {
  u8 ch = ' ';
  u8 attr = 0x07;
  bool operator==(const Cell&) const = default;
};

using ScreenCells = Cell[kScreenRows][kScreenCols];

// Shows the screen model. The kit calls Show before it waits for a key and
// whenever it beeps, with the composed screen and the hardware cursor.
class Display {
 public:
  virtual ~Display() = default;
  // cursor_position: row high, column low; cursor_shape as the BIOS keeps
  // it (bit 13 set: cursor hidden).
  virtual void Show(const ScreenCells& cells, u16 cursor_position, u16 cursor_shape) = 0;
  virtual void Beep() = 0;
};

// A keyboard that can wait for a key while running the kit's idle hook.
// The kit uses it when the machine's key device offers it; otherwise it
// runs the hook once and blocks in the device.
class IdleWait {
 public:
  virtual ~IdleWait() = default;
  // Returns when a key can be read without blocking, or when waiting is
  // pointless (a script that has run out); calls idle while it waits.
  virtual void WaitForKey(const std::function<void()>& idle) = 0;
};

// A device that shows the screen and is the keyboard as well: the host's
// terminal. The kit makes it the machine's keyboard when it opens it.
class ScreenDevice : public Display, public bios::KeyDevice, public IdleWait {
 public:
  // Runs at least every 100 ms while a key is awaited (the kit acts on
  // interrupts there); it may end the program.
  virtual void SetWaitHook(std::function<void()> hook) = 0;
  // Sends what Show held back once its frame is due (the program works on
  // without drawing or waiting for a key).
  virtual void SendIfDue() = 0;
  // Gives the terminal back as it was (before another program runs in it);
  // the next Show takes it over again.
  virtual void Suspend() = 0;
};

// What opens such a device when the program starts its screen. Whoever
// builds the machine hands it to the kit (the host machine: the host's
// terminal); the kit itself knows no device.
class ScreenOpener {
 public:
  virtual ~ScreenOpener() = default;
  // Whether a screen can be shown; *why says what is missing when not.
  virtual bool Usable(std::string* why) = 0;
  // The device; nullptr where none can be opened.
  virtual std::shared_ptr<ScreenDevice> Open() = 0;
};

}  // namespace window
