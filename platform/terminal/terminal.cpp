#include "terminal/terminal.h"

#include <errno.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <vector>

#include <curses.h>
#include <term.h>

#include "dos/host_signals.h"
#include "dos/keyboard.h"
#include "window/cp437.h"
#include "window/keys.h"

namespace terminal {

namespace {

// While the program keeps drawing, the terminal gets the changed cells at
// most this often; before any wait for a key it gets them at once.
constexpr long kFrameMs = 20;
// A key wait wakes this often to look at stops, size changes and the wait
// hook.
constexpr int kWaitSliceMs = 100;
// A poll for a key that found none is not repeated within this time.
constexpr long kPollNs = 1'000'000;
// The idle hook of a key wait runs this often.
constexpr int kIdleMs = 20;

// PC colour number (blue = 1, green = 2, red = 4) to curses colour.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// How light each of the 16 PC colours looks (the luma of the colour a
// colour adapter shows), for the monochrome rendering.
constexpr int kLightness[16] = {0, 19, 100, 119, 51, 70, 101, 170, 85, 110, 181, 200, 136, 155, 236, 255};

long NowNs() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000L + t.tv_nsec;
}

long NowMs() { return NowNs() / 1'000'000; }

// A terminfo string capability, or "" when the terminal has none.
std::string Capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (!s || s == reinterpret_cast<char*>(-1)) return std::string();
  return s;
}

void WriteOut(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The CP437 byte of a character beyond ASCII; 0 when CP437 has none.
u16 Cp437Of(char32_t ch) {
  for (int b = 0x80; b < 0x100; ++b)
    if (window::kCp437[b] == ch) return static_cast<u16>(b);
  return 0;
}

}  // namespace

ColourChoice ChooseColour(u8 attr, int colors, int pairs) {
  ColourChoice choice;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  choice.blink = (attr & 0x80) != 0;
  choice.background = kPcToCurses[bg];
  if (colors >= 16 && pairs > 128) {
    choice.foreground = static_cast<short>(kPcToCurses[fg & 7] + ((fg & 8) ? 8 : 0));
    choice.pair = static_cast<short>(bg * 16 + fg + 1);
  } else if (colors >= 8 && pairs >= 64) {
    choice.foreground = kPcToCurses[fg & 7];
    choice.bold = (fg & 8) != 0;
    // 64 combinations in pairs 0 to 63: white on black is pair 0, and the
    // number it would have had goes to black on black.
    int index = bg * 8 + (fg & 7);
    if (index == 7) index = 0;
    else if (index == 0) index = 7;
    choice.pair = static_cast<short>(index);
  } else {
    // A monochrome adapter has normal, intense, underlined and reverse
    // video: reverse where the background is the lighter of the two, so
    // that 74h (a bar) differs from 47h (its list) as 71h does from 3Fh.
    choice.monochrome = true;
    choice.reverse = kLightness[bg] > kLightness[fg];
    choice.bold = (fg & 8) != 0 && fg != 8;
    choice.underline = bg == 0 && (fg & 7) == 1;
  }
  return choice;
}

char LineDrawing(u8 c) {
  switch (c) {
    case 0xB3: case 0xBA: return 'x';                          // vertical
    case 0xC4: case 0xCD: return 'q';                          // horizontal
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return 'l';    // upper left
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return 'k';    // upper right
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return 'm';    // lower left
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return 'j';    // lower right
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return 't';    // tee pointing right
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return 'u';    // tee pointing left
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';    // tee pointing down
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';    // tee pointing up
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return 'n';    // crossing
    case 0xB0: case 0xB1: case 0xB2: return 'a';               // shades: checker board
    case 0xDB: return '0';                                     // solid block
    case 0x04: return '`';                                     // diamond
    case 0xF8: return 'f';                                     // degree
    case 0xF1: return 'g';                                     // plus or minus
    case 0xF9: case 0xFA: return '~';                          // bullet
    case 0x18: return '-';                                     // arrows
    case 0x19: return '.';
    case 0x1A: return '+';
    case 0x1B: return ',';
    case 0xF3: return 'y';                                     // less or equal
    case 0xF2: return 'z';                                     // greater or equal
    case 0xE3: return '{';                                     // pi
    case 0x9C: return '}';                                     // pound sterling
    default: return 0;
  }
}

struct Terminal::Impl {
  SCREEN* screen = nullptr;
  window::ScreenCells wanted{};  // the screen as the program last showed it
  window::ScreenCells model{};   // the screen as the terminal has it
  std::uint32_t changed_rows = 0;  // rows of wanted that may differ from model
  bool repaint = true;             // the whole screen is to be drawn anew
  bool unsent = false;             // wanted holds what the terminal has not had
  long polled_at = 0;              // the last look for a key that found none (ns)
  long sent_at = 0;                // ms
  u16 cursor_position = 0, cursor_shape = 0;
  bool suspended = false;
  bool notice_shown = false;  // the too-small notice is on the terminal
  int colors = 0, pairs = 0;
  bool colour = false;
  bool utf8 = true;  // the locale's characters are UTF-8
  std::vector<bool> pair_ready;
  unsigned resumes = 0, resizes = 0;
  std::function<void()> wait_hook;

  dos::KeyDecoder decoder{dos::TerminalCharset::kUtf8};
  std::deque<u16> ready;  // keys read and not yet handed out
  bool hung_up = false;

  struct termios shell {};
  struct termios program {};
  std::string leave, enter, keypad_on, keypad_off;

  void Register() {
    dos::host::TakeTerminal(STDOUT_FILENO, shell, program, leave.data(), leave.size(), enter.data(),
                            enter.size());
  }

  bool Fits() const { return LINES >= window::kScreenRows && COLS >= window::kScreenCols; }

  // --- Keys.

  // The terminal has gone: noted as SIGHUP, which the wait hook acts on.
  void HangUp() {
    if (hung_up) return;
    hung_up = true;
    dos::host::NoteInterrupt(SIGHUP);
  }

  // Whether the terminal has sent something, waiting up to timeout_ms for
  // it (0: only what is there now); a signal cuts the wait short. Notes a
  // hangup.
  bool Readable(int timeout_ms) {
    struct pollfd p {STDIN_FILENO, POLLIN, 0};
    int n = poll(&p, 1, std::max(timeout_ms, 0));
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN) HangUp();
      return false;
    }
    if (n == 0) return false;
    if (!(p.revents & POLLIN)) {
      HangUp();
      return false;
    }
    return true;
  }

  // Reads the next key the terminal sends, waiting up to timeout_ms for its
  // first byte. A byte at a time, and no further than the key: what is typed
  // ahead beyond it stays with the terminal for a program that replaces
  // this one, as the PC's keyboard buffer would keep it.
  void Pump(int timeout_ms) {
    if (hung_up || !Readable(timeout_ms)) return;
    do {
      char byte;
      ssize_t got = read(STDIN_FILENO, &byte, 1);
      if (got == 1) {
        decoder.Feed(&byte, 1, NowMs());
        Decode();
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        HangUp();
        return;
      }
    } while (ready.empty() && decoder.Holding() && Readable(0));
  }

  // While the screen does not fit, keys are not read: this only waits,
  // and notes a hangup.
  void WaitForSize(int timeout_ms) {
    if (hung_up) return;
    struct pollfd p {STDIN_FILENO, 0, 0};
    if (poll(&p, 1, std::max(timeout_ms, 0)) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
      HangUp();
  }

  // Moves the keys that are complete into `ready`.
  void Decode() {
    if (!decoder.Holding()) return;
    for (;;) {
      dos::TerminalKey key = decoder.Next(NowMs());
      if (!key.Any()) return;
      u16 code = key.code ? key.code : Cp437Of(key.character);
      if (code) ready.push_back(code);
    }
  }

  // Whether a key is there now (read, typed ahead) without waiting; never
  // while the screen does not fit.
  bool KeyWaiting() {
    if (!Fits()) return false;
    Decode();
    if (ready.empty()) {
      Pump(0);
      Decode();
    }
    return !ready.empty();
  }

  u16 TakeKey() {
    u16 key = ready.front();
    ready.pop_front();
    return key;
  }

  // Waits up to timeout_ms for keys, no longer than the bytes held need to
  // make a key.
  void Await(int timeout_ms) {
    long deadline = decoder.Deadline();
    if (deadline >= 0)
      timeout_ms = static_cast<int>(std::min<long>(timeout_ms, std::max(0L, deadline - NowMs() + 1)));
    if (Fits())
      Pump(timeout_ms);
    else
      WaitForSize(timeout_ms);
  }

  // --- Screen.

  void SetCell(int row, int column, const window::Cell& cell) {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    ColourChoice c = ChooseColour(cell.attr, colour ? colors : 0, colour ? pairs : 0);
    if (!c.monochrome) {
      pair = c.pair;
      if (pair > 0 && !pair_ready[static_cast<std::size_t>(pair)]) {
        init_pair(pair, c.foreground, c.background);
        pair_ready[static_cast<std::size_t>(pair)] = true;
      }
    }
    if (c.reverse) attrs |= A_REVERSE;
    if (c.bold) attrs |= A_BOLD;
    if (c.blink) attrs |= A_BLINK;
    if (c.underline) attrs |= A_UNDERLINE;
    char32_t unicode = window::kCp437[cell.ch];
    if (utf8) {
      wchar_t text[2] = {static_cast<wchar_t>(unicode), 0};
      cchar_t cc;
      setcchar(&cc, text, attrs, pair, nullptr);
      mvwadd_wch(stdscr, row, column, &cc);
      return;
    }
    // A locale of 8-bit characters: ASCII as it is, what the locale's own
    // set has, and the terminal's line-drawing set for the boxes.
    chtype ch = '?';
    if (unicode >= 0x20 && unicode < 0x7F) {
      ch = static_cast<chtype>(unicode);
    } else if (int byte = std::wctob(static_cast<wint_t>(unicode)); byte != EOF && byte >= 0xA0) {
      ch = static_cast<chtype>(byte);
    } else if (char line = LineDrawing(cell.ch)) {
      ch = NCURSES_ACS(line);
    }
    mvwaddch(stdscr, row, column, ch | attrs | COLOR_PAIR(pair));
  }

  // Takes the screen as the program wants it; the terminal gets it at the
  // next Send.
  void Want(const window::ScreenCells& cells) {
    for (int r = 0; r < window::kScreenRows; ++r) {
      if (std::memcmp(cells[r], wanted[r], sizeof wanted[r]) == 0) continue;
      std::memcpy(wanted[r], cells[r], sizeof wanted[r]);
      changed_rows |= 1u << r;
      unsent = true;
    }
  }

  // While the window is smaller than the screen: one line that says so
  // (drawn once for each size).
  void SendTooSmall() {
    unsent = false;
    if (notice_shown) return;
    notice_shown = true;
    werase(stdscr);
    char text[128];
    std::snprintf(text, sizeof text, "This screen needs a window of %d x %d; this one is %d x %d.",
                  window::kScreenCols, window::kScreenRows, COLS, LINES);
    mvwaddnstr(stdscr, 0, 0, text, COLS);
    curs_set(0);
    clearok(curscr, TRUE);
    wnoutrefresh(stdscr);
    doupdate();
    // Once it fits, everything is drawn anew.
    repaint = true;
    changed_rows = 0;
    sent_at = NowMs();
  }

  // Writes the cells that differ from what the terminal shows (all of them
  // after a repaint was asked for), then sends them and the cursor.
  void Send() {
    if (!Fits()) {
      SendTooSmall();
      return;
    }
    bool all = repaint;
    for (int r = 0; r < window::kScreenRows; ++r) {
      if (!all && !(changed_rows & (1u << r))) continue;
      for (int c = 0; c < window::kScreenCols; ++c) {
        if (all || !(wanted[r][c] == model[r][c])) SetCell(r, c, wanted[r][c]);
      }
      std::memcpy(model[r], wanted[r], sizeof model[r]);
    }
    changed_rows = 0;
    if (all) {
      clearok(curscr, TRUE);
      repaint = false;
    }
    bool visible = (cursor_shape & 0x2000) == 0;
    curs_set(visible ? 1 : 0);
    int row = cursor_position >> 8, col = cursor_position & 0xFF;
    if (row < window::kScreenRows && col < window::kScreenCols) wmove(stdscr, row, col);
    wnoutrefresh(stdscr);
    doupdate();
    unsent = false;
    sent_at = NowMs();
  }

  void SendIfUnsent() {
    if (unsent) Send();
  }

  // After a stop and SIGCONT (or a stop that did not happen), or a change
  // of the window's size: the screen is drawn whole again.
  void Notice() {
    unsigned r = dos::host::ResumeCount();
    unsigned z = dos::host::ResizeCount();
    if (r == resumes && z == resizes) return;
    if (z != resizes) {
      struct winsize size {};
      if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    }
    if (r != resumes) {
      // The terminal shows the cursor after a stop; curses may think it hidden.
      int was = curs_set(1);
      if (was == 0) curs_set(0);
    }
    resumes = r;
    resizes = z;
    repaint = true;
    notice_shown = false;
    Send();
  }

  void Tick() {
    Notice();
    if (wait_hook) wait_hook();
  }
};

bool Terminal::Usable(std::string* why) {
  auto say = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return say("its standard input and output are not a terminal");
  const char* type = std::getenv("TERM");
  if (!type || !*type) return say("TERM is not set");
  int status = 0;
  TERMINAL* saved = cur_term;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK || status != 1) {
    set_curterm(saved);
    return say(std::string("TERM=") + type + " is not a terminal type this machine knows");
  }
  bool addressable = !Capability("cup").empty();
  TERMINAL* probe = set_curterm(saved);
  del_curterm(probe);
  if (!addressable) return say(std::string("TERM=") + type + " cannot place the cursor");
  return true;
}

std::shared_ptr<Terminal> Terminal::Open() {
  if (!Usable(nullptr)) return nullptr;
  // The characters follow the locale: UTF-8, or an 8-bit set and the
  // terminal's own line drawing.
  std::setlocale(LC_CTYPE, "");
  auto impl = std::make_unique<Impl>();
  impl->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  impl->decoder =
      dos::KeyDecoder(impl->utf8 ? dos::TerminalCharset::kUtf8 : dos::TerminalCharset::kLocale);
  if (tcgetattr(STDOUT_FILENO, &impl->shell) != 0) return nullptr;
  // Stops, size changes and interrupts are the host layer's: handlers
  // installed before curses starts keep curses from taking them.
  dos::host::InstallSignalHandlers();
  impl->screen = newterm(nullptr, stdout, stdin);
  if (!impl->screen) return nullptr;
  set_term(impl->screen);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Keys are read here, not by curses, and an update is never broken off
  // for keys that are waiting: the terminal always gets the whole screen.
  typeahead(-1);
  // Ctrl-C, Ctrl-\ and Ctrl-S reach the program as keys; Ctrl-Z stops it.
  struct termios mode {};
  if (tcgetattr(STDOUT_FILENO, &mode) == 0) {
    mode.c_cc[VINTR] = _POSIX_VDISABLE;
    mode.c_cc[VQUIT] = _POSIX_VDISABLE;
    mode.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
    tcsetattr(STDOUT_FILENO, TCSANOW, &mode);
    def_prog_mode();
  }
  tcgetattr(STDOUT_FILENO, &impl->program);
  if (has_colors() && start_color() == OK) {
    impl->colour = true;
    impl->colors = COLORS;
    impl->pairs = COLOR_PAIRS;
    // Pair 0 is white on black, as the 8-colour mapping counts on.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    impl->pair_ready.assign(static_cast<std::size_t>(COLOR_PAIRS > 0 ? COLOR_PAIRS : 1), false);
  }
  // The keys as the terminal's description gives them, known before the
  // common forms of other terminals.
  static const struct {
    const char* name;
    u16 code;
  } kDescribedKeys[] = {
      {"kcuu1", window::kKeyUp},    {"kcud1", window::kKeyDown}, {"kcuf1", window::kKeyRight},
      {"kcub1", window::kKeyLeft},  {"khome", window::kKeyHome}, {"kend", window::kKeyEnd},
      {"kich1", window::kKeyIns},   {"kdch1", window::kKeyDel},  {"kpp", window::kKeyPgUp},
      {"knp", window::kKeyPgDn},    {"kcbt", window::kKeyShiftTab},
      {"kf1", window::kKeyF1},      {"kf2", window::kKeyF2},     {"kf3", window::kKeyF3},
      {"kf4", window::kKeyF4},      {"kf5", window::kKeyF5},     {"kf6", window::kKeyF6},
      {"kf7", window::kKeyF7},      {"kf8", window::kKeyF8},     {"kf9", window::kKeyF9},
      {"kf10", window::kKeyF10},    {"kf11", 0x8500},            {"kf12", 0x8600},
  };
  for (const auto& k : kDescribedKeys) impl->decoder.Learn(Capability(k.name), k.code);
  impl->keypad_on = Capability("smkx");
  impl->keypad_off = Capability("rmkx");
  impl->leave = impl->keypad_off + Capability("sgr0") + Capability("cnorm") + Capability("rmcup");
  impl->enter = Capability("smcup") + impl->keypad_on;
  WriteOut(impl->keypad_on);
  impl->resumes = dos::host::ResumeCount();
  impl->resizes = dos::host::ResizeCount();
  impl->Register();
  return std::shared_ptr<Terminal>(new Terminal(std::move(impl)));
}

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Terminal::~Terminal() {
  if (!impl_ || !impl_->screen) return;
  if (!impl_->suspended) {
    impl_->SendIfUnsent();
    endwin();
    // The keypad goes back to its normal mode whatever curses did.
    WriteOut(impl_->keypad_off);
  }
  dos::host::ReleaseTerminal();
  delscreen(impl_->screen);
  tcsetattr(STDOUT_FILENO, TCSADRAIN, &impl_->shell);
}

void Terminal::SetWaitHook(std::function<void()> hook) { impl_->wait_hook = std::move(hook); }

u16 Terminal::ReadKey() {
  long tick_at = NowMs() + kWaitSliceMs;
  for (;;) {
    impl_->Notice();
    // Keys typed ahead are taken before the screen is sent.
    if (impl_->KeyWaiting()) return impl_->TakeKey();
    if (impl_->hung_up) {
      // The wait hook ends the program; where it cannot yet (a critical
      // step), the keys of a terminal that has gone are Esc.
      impl_->Tick();
      struct timespec pause {0, kWaitSliceMs * 1'000'000L};
      nanosleep(&pause, nullptr);
      return window::kKeyEsc;
    }
    impl_->SendIfUnsent();
    impl_->Await(kWaitSliceMs);
    if (NowMs() >= tick_at) {
      impl_->Tick();
      tick_at = NowMs() + kWaitSliceMs;
    }
  }
}

bool Terminal::KeyReady() {
  if (!impl_->Fits()) return false;
  if (!impl_->ready.empty()) return true;
  impl_->Decode();
  if (!impl_->ready.empty()) return true;
  // A program that polls between every two words asks the terminal at
  // most once a millisecond: a key is seen that much later at worst.
  long now = NowNs();
  if (now - impl_->polled_at < kPollNs) return false;
  impl_->Pump(0);
  impl_->Decode();
  if (impl_->ready.empty()) impl_->polled_at = now;
  return !impl_->ready.empty();
}

void Terminal::WaitForKey(const std::function<void()>& idle) {
  long tick_at = NowMs() + kWaitSliceMs;
  for (;;) {
    impl_->Notice();
    if (impl_->KeyWaiting() || impl_->hung_up) return;
    idle();
    impl_->SendIfUnsent();
    impl_->Await(kIdleMs);
    if (NowMs() >= tick_at) {
      impl_->Tick();
      tick_at = NowMs() + kWaitSliceMs;
    }
  }
}

void Terminal::Suspend() {
  if (impl_->suspended) return;
  impl_->SendIfUnsent();
  endwin();
  WriteOut(impl_->keypad_off);
  dos::host::ReleaseTerminal();
  impl_->suspended = true;
}

void Terminal::Show(const window::ScreenCells& cells, u16 cursor_position, u16 cursor_shape) {
  if (impl_->suspended) {
    // The next update takes the terminal over again.
    impl_->suspended = false;
    impl_->repaint = true;
    reset_prog_mode();
    WriteOut(impl_->keypad_on);
    impl_->Register();
  }
  impl_->Notice();
  impl_->Want(cells);
  if (cursor_position != impl_->cursor_position || cursor_shape != impl_->cursor_shape) {
    impl_->cursor_position = cursor_position;
    impl_->cursor_shape = cursor_shape;
    impl_->unsent = true;
  }
  if (impl_->unsent && NowMs() - impl_->sent_at >= kFrameMs) impl_->Send();
}

void Terminal::SendIfDue() {
  if (impl_->unsent && !impl_->suspended && NowMs() - impl_->sent_at >= kFrameMs) impl_->Send();
}

void Terminal::Beep() {
  impl_->SendIfUnsent();
  beep();
}

namespace {

class HostTerminalOpener : public window::ScreenOpener {
 public:
  bool Usable(std::string* why) override { return Terminal::Usable(why); }
  std::shared_ptr<window::ScreenDevice> Open() override { return Terminal::Open(); }
};

}  // namespace

std::shared_ptr<window::ScreenOpener> HostTerminal() {
  return std::make_shared<HostTerminalOpener>();
}

}  // namespace terminal
