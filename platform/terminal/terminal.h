// The host terminal behind the kit's screen model (ncursesw): CP437 drawn as
// Unicode, PC attributes as colour pairs, terminal keys as BIOS codes.
// While it is open the terminal is in curses mode; closing it, the end of
// the process and the usual fatal signals give the terminal back as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "bios/bios.h"
#include "window/display.h"

namespace terminal {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

class Terminal : public bios::KeyDevice, public window::Display, public window::IdleWait {
 public:
  // Opens the terminal when standard input and output are one; nullptr
  // otherwise.
  static std::shared_ptr<Terminal> Open();
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // bios::KeyDevice
  u16 ReadKey() override;
  bool KeyReady() override;
  // window::Display
  void Show(const window::ScreenCells& cells, u16 cursor_position, u16 cursor_shape) override;
  void Beep() override;
  // window::IdleWait
  void WaitForKey(const std::function<void()>& idle) override;

  // Gives the terminal back as it was (before another program runs in
  // it); the next Show takes it over again.
  void Suspend();

  struct Impl;

 private:
  explicit Terminal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The BIOS code for a key that curses reports (a character or a KEY_ code);
// 0 for a key without one.
u16 TranslateKey(int curses_key);

// The curses colour pair number (from 1) and whether the foreground needs
// the bold attribute, for a PC attribute on a terminal with `colors`
// colours.
struct ColourChoice {
  short pair;
  short foreground;  // curses colour
  short background;
  bool bold;
  bool blink;
};
ColourChoice ChooseColour(u8 attr, int colors);

}  // namespace terminal
