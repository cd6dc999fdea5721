#include "terminal/terminal.h"

#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include <curses.h>
#include <term.h>

#include "window/cp437.h"
#include "window/keys.h"

namespace terminal {

namespace {

// What a fatal signal needs to give the terminal back. A signal handler can
// only reach process-wide state, so this is the one place that keeps some:
// the tty settings from before curses took over and the terminal's own
// sequences that leave the alternate screen and show the cursor again.
struct RestoreState {
  volatile sig_atomic_t active = 0;
  struct termios saved;
  char sequences[256] = {};
  std::size_t sequences_length = 0;
  struct sigaction previous[32];
  bool exit_hook = false;
};
RestoreState g_restore;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                            SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE};

void RestoreTty() {
  if (!g_restore.active) return;
  g_restore.active = 0;
  if (g_restore.sequences_length) {
    ssize_t ignored = write(STDOUT_FILENO, g_restore.sequences, g_restore.sequences_length);
    (void)ignored;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &g_restore.saved);
}

void OnFatalSignal(int sig) {
  RestoreTty();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnExit() {
  if (g_restore.active) {
    endwin();
    RestoreTty();
  }
}

void AppendSequence(const char* cap) {
  char* s = tigetstr(const_cast<char*>(cap));
  if (!s || s == reinterpret_cast<char*>(-1)) return;
  std::size_t n = std::strlen(s);
  if (g_restore.sequences_length + n >= sizeof g_restore.sequences) return;
  std::memcpy(g_restore.sequences + g_restore.sequences_length, s, n);
  g_restore.sequences_length += n;
}

// PC colour number (blue = 1, green = 2, red = 4) to curses colour.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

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

ColourChoice ChooseColour(u8 attr, int colors) {
  ColourChoice choice{};
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  choice.blink = (attr & 0x80) != 0;
  choice.background = kPcToCurses[bg];
  if (colors >= 16) {
    choice.foreground = static_cast<short>(kPcToCurses[fg & 7] + ((fg & 8) ? 8 : 0));
    choice.bold = false;
    choice.pair = static_cast<short>(bg * 16 + fg + 1);
  } else {
    choice.foreground = kPcToCurses[fg & 7];
    choice.bold = (fg & 8) != 0;
    choice.pair = static_cast<short>(bg * 8 + (fg & 7) + 1);
  }
  return choice;
}

struct Terminal::Impl {
  SCREEN* screen = nullptr;
  window::ScreenCells shown;
  bool repaint = true;
  bool suspended = false;
  u16 pending = 0;
  int colors = 0;
  bool colour = false;
  std::vector<bool> pair_ready;

  // One key as a BIOS code within timeout_ms (-1: wait); 0 when none came.
  u16 Fetch(int timeout_ms) {
    timeout(timeout_ms);
    for (;;) {
      wint_t ch = 0;
      int kind = get_wch(&ch);
      if (kind == ERR) return 0;
      if (kind == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) {
          repaint = true;
          continue;
        }
        u16 code = TranslateKey(static_cast<int>(ch));
        if (code) return code;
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
    ColourChoice c = ChooseColour(cell.attr, colors);
    if (colour) {
      pair = c.pair;
      if (pair < COLOR_PAIRS) {
        if (!pair_ready[static_cast<std::size_t>(pair)]) {
          init_pair(pair, c.foreground, c.background);
          pair_ready[static_cast<std::size_t>(pair)] = true;
        }
      } else {
        pair = 0;
      }
      if (c.bold) attrs |= A_BOLD;
    } else {
      if ((cell.attr & 0x70) != 0) attrs |= A_REVERSE;
      if (cell.attr & 0x08) attrs |= A_BOLD;
    }
    if (c.blink) attrs |= A_BLINK;
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row, column, &cc);
  }
};

std::shared_ptr<Terminal> Terminal::Open() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  struct termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return nullptr;
  auto impl = std::make_unique<Impl>();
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
  if (has_colors() && start_color() == OK) {
    impl->colour = true;
    impl->colors = COLORS;
    impl->pair_ready.assign(static_cast<std::size_t>(COLOR_PAIRS > 0 ? COLOR_PAIRS : 1), false);
  }

  g_restore.saved = saved;
  g_restore.sequences_length = 0;
  AppendSequence("sgr0");
  AppendSequence("cnorm");
  AppendSequence("rmcup");
  g_restore.active = 1;
  for (int sig : kSignals) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &g_restore.previous[sig]);
  }
  if (!g_restore.exit_hook) {
    std::atexit(OnExit);
    g_restore.exit_hook = true;
  }
  return std::shared_ptr<Terminal>(new Terminal(std::move(impl)));
}

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Terminal::~Terminal() {
  if (!impl_ || !impl_->screen) return;
  if (!impl_->suspended) endwin();
  delscreen(impl_->screen);
  RestoreTty();
  for (int sig : kSignals) sigaction(sig, &g_restore.previous[sig], nullptr);
}

u16 Terminal::ReadKey() {
  if (impl_->pending) {
    u16 key = impl_->pending;
    impl_->pending = 0;
    return key;
  }
  u16 key = 0;
  while (key == 0) key = impl_->Fetch(-1);
  return key;
}

bool Terminal::KeyReady() {
  if (!impl_->pending) impl_->pending = impl_->Fetch(0);
  return impl_->pending != 0;
}

void Terminal::WaitForKey(const std::function<void()>& idle) {
  while (!KeyReady()) {
    idle();
    impl_->pending = impl_->Fetch(20);
    if (impl_->pending) return;
  }
}

void Terminal::Suspend() {
  if (impl_->suspended) return;
  endwin();
  RestoreTty();
  impl_->suspended = true;
}

void Terminal::Show(const window::ScreenCells& cells, u16 cursor_position, u16 cursor_shape) {
  if (impl_->suspended) {
    // refresh() below takes the terminal over again.
    impl_->suspended = false;
    impl_->repaint = true;
    g_restore.active = 1;
  }
  int rows = std::min(LINES, window::kScreenRows);
  int cols = std::min(COLS, window::kScreenCols);
  bool all = impl_->repaint;
  if (all) clearok(stdscr, TRUE);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (all || !(cells[r][c] == impl_->shown[r][c])) {
        impl_->SetCell(r, c, cells[r][c]);
        impl_->shown[r][c] = cells[r][c];
      }
    }
  }
  impl_->repaint = false;
  bool visible = (cursor_shape & 0x2000) == 0;
  curs_set(visible ? 1 : 0);
  int row = cursor_position >> 8, col = cursor_position & 0xFF;
  if (row < rows && col < cols) move(row, col);
  refresh();
}

void Terminal::Beep() { beep(); }

}  // namespace terminal
