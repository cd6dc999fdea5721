// The host terminal behind the kit's screen model (ncursesw): CP437 drawn as
// Unicode, PC attributes as colour pairs, terminal keys as BIOS codes.
//
// While it is open the terminal is the program's: Ctrl-C, Ctrl-\ and
// Ctrl-S are keys as on a PC keyboard (the line discipline's interrupt,
// quit and flow-control characters are off); Ctrl-Z still stops the
// program. Whatever ends or stops the process gives the terminal back as
// it was (modes, keypad, cursor, the normal screen): closing it, the end of
// the process, a stop (after which SIGCONT takes it again and the screen is
// drawn anew) and the signals that end a process at once. A change of the
// window's size redraws the screen at once.
//
// Output is sent as the cells that changed, at most once per frame while
// the program keeps drawing, and always before a key is waited for: a
// program that highlights and un-highlights a word between two key polls
// costs the terminal nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bios/bios.h"
#include "window/display.h"

namespace terminal {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

class Terminal : public bios::KeyDevice, public window::Display, public window::IdleWait {
 public:
  // Whether the host's standard input and output are a terminal that can
  // show the screen (its type known, the cursor addressable); *why says
  // what is missing when not.
  static bool Usable(std::string* why);
  // Opens the terminal when it is usable; nullptr otherwise.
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

  // Runs at least every 100 ms while a key is awaited (the kit acts on
  // interrupts there); it may end the program.
  void SetWaitHook(std::function<void()> hook);

  // Sends what Show held back once its frame is due (the program works
  // on without drawing or waiting for a key).
  void SendIfDue();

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

// How a PC attribute is drawn on a terminal with `colors` colours and
// `pairs` colour pairs. Where 16 colours and 128 pairs (from 1) are there,
// every attribute gets its own pair. Where 8 colours and 64 pairs are there
// (pair 0 being white on black, which the terminal is told), every
// foreground and background pair gets its own pair and a bright foreground
// is bold. With fewer, the attribute becomes monochrome: reverse video for
// a background other than black, bold for a bright foreground.
struct ColourChoice {
  short pair = 0;
  short foreground = 0;  // curses colours
  short background = 0;
  bool bold = false;
  bool blink = false;
  bool monochrome = false;
  bool reverse = false;
};
ColourChoice ChooseColour(u8 attr, int colors, int pairs);

}  // namespace terminal
