// The host terminal behind the kit's screen model (ncursesw): CP437 drawn as
// Unicode (or with the terminal's own line-drawing set where the locale is
// not UTF-8), PC attributes as colour pairs (or as a monochrome adapter
// shows them), the terminal's keys as BIOS codes (dos/keyboard.h).
//
// While it is open the terminal is the program's: Ctrl-C, Ctrl-\ and
// Ctrl-S are keys as on a PC keyboard (the line discipline's interrupt,
// quit and flow-control characters are off); Ctrl-Z still stops the
// program where a shell can continue it. Whatever ends or stops the
// process gives the terminal back as it was (modes, keypad, cursor, the
// normal screen): closing it, the end of the process, a stop (after which
// SIGCONT takes it again and the screen is drawn anew) and every signal
// that ends a process (dos/host_signals.h). A change of the window's size
// redraws the screen at once; while the window is smaller than 80 x 25 it
// shows a one-line notice of the size needed instead, and keys wait until
// the screen fits again. The end of the terminal (end of file or an error
// on reading it: the line hung up) is noted as SIGHUP, so that the program
// takes its fatal end even where the signal is ignored.
//
// Output is sent as the cells that changed, at most once per frame while
// the program keeps drawing, and before a key is waited for, never while
// keys are waiting: keys typed ahead (a paste) are all taken first, and the
// terminal gets the screen they leave.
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

class Terminal : public window::ScreenDevice {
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
  // window::ScreenDevice
  void SetWaitHook(std::function<void()> hook) override;
  void SendIfDue() override;
  void Suspend() override;

  struct Impl;

 private:
  explicit Terminal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The host's terminal as the kit opens it when a program starts its screen.
std::shared_ptr<window::ScreenOpener> HostTerminal();

// How a PC attribute is drawn on a terminal with `colors` colours and
// `pairs` colour pairs. Where 16 colours and 128 pairs (from 1) are there,
// every attribute gets its own pair. Where 8 colours and 64 pairs are there
// (pair 0 being white on black, which the terminal is told), every
// foreground and background pair gets its own pair and a bright foreground
// is bold. With fewer, the attribute is drawn as a monochrome adapter shows
// it: reverse video where the background is lighter than the foreground
// (a light bar on a dark list, or a dark bar on a light one, always differs
// from the list), bold for a bright foreground (dark grey is no brighter
// than normal), underline for blue on black.
struct ColourChoice {
  short pair = 0;
  short foreground = 0;  // curses colours
  short background = 0;
  bool bold = false;
  bool blink = false;
  bool monochrome = false;
  bool reverse = false;
  bool underline = false;
};
ColourChoice ChooseColour(u8 attr, int colors, int pairs);

// The character of the terminal's line-drawing set (the VT100 letters of
// terminfo's acsc: 'q' a horizontal line, 'l' the upper left corner, ...)
// that stands for a CP437 character where the locale is not UTF-8; 0 where
// it has none. Double lines become single ones.
char LineDrawing(u8 cp437);

}  // namespace terminal
