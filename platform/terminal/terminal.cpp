#include "terminal/terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include <curses.h>
#include <term.h>

#include "dos/host_signals.h"
#include "window/cp437.h"
#include "window/keys.h"

namespace terminal {

namespace {

// While the program keeps drawing, the terminal gets the changed cells at
// most this often; before any wait for a key it gets them at once.
constexpr long kFrameNs = 20'000'000;
// A key wait wakes this often to look at stops, size changes and the wait
// hook.
constexpr int kWaitSliceMs = 100;
// A poll for a key that found none is not repeated within this time.
constexpr long kPollNs = 1'000'000;

// PC colour number (blue = 1, green = 2, red = 4) to curses colour.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

long NowNs() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000L + t.tv_nsec;
}

// A terminfo string capability, or "" when the terminal has none.
std::string Capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (!s || s == reinterpret_cast<char*>(-1)) return std::string();
  return s;
}

}  // namespace

u16 TranslateKey(int key) {
  switch (key) {
    case KEY_UP: return window::kKeyUp;
    case KEY_DOWN: return window::kKeyDown;
    case KEY_LEFT: return window::kKeyLeft;
    case KEY_RIGHT: return window::kKeyRight;
    case KEY_HOME: return window::kKeyHome;
    case KEY_END: return window::kKeyEnd;
    case KEY_PPAGE: return window::kKeyPgUp;
    case KEY_NPAGE: return window::kKeyPgDn;
    case KEY_IC: return window::kKeyIns;
    case KEY_DC: return window::kKeyDel;
    case KEY_BACKSPACE: return window::kKeyBackspace;
    case KEY_ENTER: return window::kKeyEnter;
    case KEY_BTAB: return window::kKeyShiftTab;
    case 0x7F: return window::kKeyBackspace;
    default: break;
  }
  if (key >= KEY_F(1) && key <= KEY_F(10))
    return static_cast<u16>(window::kKeyF1 + ((key - KEY_F(1)) << 8));
  // Ctrl-J arrives as a line feed (Enter is a carriage return with nonl):
  // it stands for Ctrl-Enter.
  if (key >= 0 && key < 0x7F) return window::AsciiKey(static_cast<unsigned char>(key));
  return 0;
}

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
    choice.monochrome = true;
    choice.reverse = bg != 0;
    choice.bold = (fg & 8) != 0;
  }
  return choice;
}

struct Terminal::Impl {
  SCREEN* screen = nullptr;
  WINDOW* input = nullptr;  // a pad keys are read through: reading it never draws
  window::ScreenCells wanted{};  // the screen as the program last showed it
  window::ScreenCells model{};   // the screen as the terminal has it
  std::uint32_t changed_rows = 0;  // rows of wanted that may differ from model
  bool repaint = true;             // the whole screen is to be drawn anew
  bool unsent = false;             // wanted holds what the terminal has not had
  long polled_at = 0;              // the last look for a key that found none
  long sent_at = 0;
  u16 cursor_position = 0, cursor_shape = 0;
  bool suspended = false;
  u16 pending = 0;
  int colors = 0, pairs = 0;
  bool colour = false;
  std::vector<bool> pair_ready;
  unsigned resumes = 0, resizes = 0;
  std::function<void()> wait_hook;

  struct termios shell {};
  struct termios program {};
  std::string leave, enter, keypad_off;

  void Register() {
    dos::host::TakeTerminal(STDOUT_FILENO, shell, program, leave.data(), leave.size(), enter.data(),
                            enter.size());
  }

  // One key as a BIOS code within timeout_ms (-1: wait); 0 when none came.
  u16 Fetch(int timeout_ms) {
    wtimeout(input, timeout_ms);
    for (;;) {
      wint_t ch = 0;
      int kind = wget_wch(input, &ch);
      if (kind == ERR) return 0;
      if (kind == KEY_CODE_YES) {
        if (ch != KEY_RESIZE) {
          u16 code = TranslateKey(static_cast<int>(ch));
          if (code) return code;
        }
      } else if (ch < 0x80) {
        u16 code = TranslateKey(static_cast<int>(ch));
        if (code) return code;
      } else {
        // A character beyond ASCII: its CP437 byte, when it has one.
        for (int b = 0x80; b < 0x100; ++b)
          if (window::kCp437[b] == static_cast<char32_t>(ch)) return static_cast<u16>(b);
      }
      if (timeout_ms >= 0) return 0;
    }
  }

  void SetCell(int row, int column, const window::Cell& cell) {
    wchar_t text[2] = {static_cast<wchar_t>(window::kCp437[cell.ch]), 0};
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
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &cc);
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

  // Writes the cells that differ from what the terminal shows (all of them
  // after a repaint was asked for), then sends them and the cursor.
  void Send() {
    int rows = std::min(LINES, window::kScreenRows);
    int cols = std::min(COLS, window::kScreenCols);
    bool all = repaint;
    for (int r = 0; r < rows; ++r) {
      if (!all && !(changed_rows & (1u << r))) continue;
      for (int c = 0; c < cols; ++c) {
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
    if (row < rows && col < cols) wmove(stdscr, row, col);
    wnoutrefresh(stdscr);
    doupdate();
    unsent = false;
    sent_at = NowNs();
  }

  void SendIfUnsent() {
    if (unsent) Send();
  }

  // After a stop and SIGCONT, or a change of the window's size: the screen
  // is drawn whole again.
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
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  auto impl = std::make_unique<Impl>();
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
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(25);
  impl->input = newpad(1, 1);
  keypad(impl->input, TRUE);
  meta(impl->input, TRUE);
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
  impl->keypad_off = Capability("rmkx");
  impl->leave = impl->keypad_off + Capability("sgr0") + Capability("cnorm") + Capability("rmcup");
  impl->enter = Capability("smcup") + Capability("smkx");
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
    ssize_t ignored =
        write(STDOUT_FILENO, impl_->keypad_off.data(), impl_->keypad_off.size());
    (void)ignored;
  }
  dos::host::ReleaseTerminal();
  if (impl_->input) delwin(impl_->input);
  delscreen(impl_->screen);
  tcsetattr(STDOUT_FILENO, TCSADRAIN, &impl_->shell);
}

void Terminal::SetWaitHook(std::function<void()> hook) { impl_->wait_hook = std::move(hook); }

u16 Terminal::ReadKey() {
  if (impl_->pending) {
    u16 key = impl_->pending;
    impl_->pending = 0;
    return key;
  }
  impl_->Notice();
  impl_->SendIfUnsent();
  for (;;) {
    u16 key = impl_->Fetch(kWaitSliceMs);
    if (key) return key;
    impl_->Tick();
  }
}

bool Terminal::KeyReady() {
  if (impl_->pending) return true;
  // A program that polls between every two words asks the terminal at
  // most once a millisecond: a key is seen that much later at worst.
  long now = NowNs();
  if (now - impl_->polled_at < kPollNs) return false;
  impl_->pending = impl_->Fetch(0);
  if (!impl_->pending) impl_->polled_at = now;
  return impl_->pending != 0;
}

void Terminal::WaitForKey(const std::function<void()>& idle) {
  impl_->Notice();
  impl_->SendIfUnsent();
  long waited = 0;
  while (!KeyReady()) {
    idle();
    impl_->SendIfUnsent();
    impl_->pending = impl_->Fetch(20);
    if (impl_->pending) return;
    waited += 20;
    if (waited >= kWaitSliceMs) {
      waited = 0;
      impl_->Tick();
    }
  }
}

void Terminal::Suspend() {
  if (impl_->suspended) return;
  impl_->SendIfUnsent();
  endwin();
  ssize_t ignored = write(STDOUT_FILENO, impl_->keypad_off.data(), impl_->keypad_off.size());
  (void)ignored;
  dos::host::ReleaseTerminal();
  impl_->suspended = true;
}

void Terminal::Show(const window::ScreenCells& cells, u16 cursor_position, u16 cursor_shape) {
  if (impl_->suspended) {
    // The next update takes the terminal over again.
    impl_->suspended = false;
    impl_->repaint = true;
    reset_prog_mode();
    impl_->Register();
  }
  impl_->Notice();
  impl_->Want(cells);
  if (cursor_position != impl_->cursor_position || cursor_shape != impl_->cursor_shape) {
    impl_->cursor_position = cursor_position;
    impl_->cursor_shape = cursor_shape;
    impl_->unsent = true;
  }
  if (impl_->unsent && NowNs() - impl_->sent_at >= kFrameNs) impl_->Send();
}

void Terminal::SendIfDue() {
  if (impl_->unsent && !impl_->suspended && NowNs() - impl_->sent_at >= kFrameNs) impl_->Send();
}

void Terminal::Beep() {
  impl_->SendIfUnsent();
  beep();
}

}  // namespace terminal
