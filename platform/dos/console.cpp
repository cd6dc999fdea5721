// Console input: keys without echo (functions 08h and 0Bh) and a buffered
// line read, from the host's terminal in raw mode or from standard input.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

#include "dos/host_signals.h"
#include "dos/impl.h"

namespace dos {

namespace {

constexpr int kCtrlC = 0x03;
// How long a key wait sleeps before it looks at the interrupt flag again
// (a signal that comes just before the wait does not cut it short).
constexpr int kWaitSliceMs = 100;

// Waits until standard input has something to read (or has ended): 0 then,
// kInterrupted when an interrupt is noted first, kEnd when it cannot be
// waited for.
int WaitForInput() {
  for (;;) {
    if (host::PendingInterrupt()) return KeySource::kInterrupted;
    struct pollfd p {0, POLLIN, 0};
    int ready = poll(&p, 1, kWaitSliceMs);
    if (ready < 0 && errno != EINTR) return KeySource::kEnd;
    if (ready > 0) return 0;
  }
}

// The host's console: the terminal in raw mode, one key at a time, or
// standard input when it is not a terminal. Terminal escape sequences of
// the cursor and function keys become DOS extended keys (0, scan code).
// While a key is awaited the terminal is registered as taken, so that a
// stop or a fatal signal gives the shell its modes back; the modes are
// restored before the key (or the interrupt) is handed on.
class HostKeys : public KeySource {
 public:
  int ReadChar() override {
    if (!pending_.empty()) {
      int c = pending_.front();
      pending_.pop_front();
      return c;
    }
    bool tty = isatty(0);
    bool registered = false;
    struct termios saved {};
    if (tty && tcgetattr(0, &saved) == 0) {
      struct termios raw = saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      if (!host::TerminalTaken()) {
        host::TakeTerminal(0, saved, raw, nullptr, 0, nullptr, 0);
        registered = true;
      }
      tcsetattr(0, TCSANOW, &raw);
    } else {
      tty = false;
    }
    int c = WaitAndRead();
    if (tty && c == 0x1B && Ready(30)) {
      int c2 = ReadByte();
      if (c2 == '[' || c2 == 'O') {
        std::string seq;
        while (Ready(30)) {
          int k = ReadByte();
          if (k < 0) break;
          seq.push_back(static_cast<char>(k));
          if ((k >= 'A' && k <= 'Z') || k == '~') break;
        }
        int scan = Scan(seq);
        if (scan) {
          pending_.push_back(scan);
          c = 0;
        }
      } else if (c2 >= 0) {
        pending_.push_back(c2);
      }
    }
    if (tty) tcsetattr(0, TCSANOW, &saved);
    if (registered) host::ReleaseTerminal();
    return c;
  }
  bool CharReady() override { return !pending_.empty() || Ready(0); }

 private:
  // The next byte; kEnd at the end of input, kInterrupted when an
  // interrupt is noted first.
  static int WaitAndRead() {
    int waited = WaitForInput();
    return waited ? waited : ReadByte();
  }
  static int ReadByte() {
    unsigned char b;
    while (true) {
      ssize_t n = ::read(0, &b, 1);
      if (n == 1) return b;
      if (n < 0 && errno == EINTR) continue;
      return kEnd;
    }
  }
  static bool Ready(int ms) {
    struct pollfd p {0, POLLIN, 0};
    return poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
  }
  static int Scan(const std::string& s) {
    static const struct { const char* seq; int scan; } kMap[] = {
        {"A", 0x48}, {"B", 0x50}, {"C", 0x4D}, {"D", 0x4B}, {"H", 0x47}, {"F", 0x4F},
        {"P", 0x3B}, {"Q", 0x3C}, {"R", 0x3D}, {"S", 0x3E}, {"1~", 0x47}, {"2~", 0x52},
        {"3~", 0x53}, {"4~", 0x4F}, {"5~", 0x49}, {"6~", 0x51}, {"15~", 0x3F},
        {"17~", 0x40}, {"18~", 0x41}, {"19~", 0x42}, {"20~", 0x43}, {"21~", 0x44},
    };
    for (const auto& m : kMap) {
      if (s == m.seq) return m.scan;
    }
    return 0;
  }
  std::deque<int> pending_;
};

// Standard input that is no terminal (a file or a pipe), a block at a time.
class HostTextKeys : public KeySource {
 public:
  int ReadChar() override {
    if (pos_ == len_) {
      if (int failed = Fill()) return failed;
    }
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  bool CharReady() override {
    if (pos_ < len_) return true;
    struct pollfd p {0, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP));
  }

 private:
  int Fill() {
    pos_ = len_ = 0;
    for (;;) {
      if (int waited = WaitForInput()) return waited;
      ssize_t n = ::read(0, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return kEnd;
      len_ = static_cast<std::size_t>(n);
      return 0;
    }
  }
  char buffer_[65536];
  std::size_t pos_ = 0, len_ = 0;
};

}  // namespace

std::shared_ptr<KeySource> HostKeySource() { return std::make_shared<HostKeys>(); }

std::shared_ptr<KeySource> HostTextSource() {
  if (isatty(0)) return HostKeySource();
  return std::make_shared<HostTextKeys>();
}

int Dos::ReadKeyNoEcho() {
  for (;;) {
    impl_->CheckBreak();
    if (!impl_->keys) return KeySource::kEnd;
    int c = impl_->keys->ReadChar();
    if (c == KeySource::kInterrupted) continue;
    if (c == kCtrlC) {
      // DOS checks this read for Ctrl-C: it is the interrupt, not a key.
      impl_->break_requested = true;
      impl_->CheckBreak();
      continue;
    }
    return c;
  }
}

bool Dos::KeyReady() {
  impl_->CheckBreak();
  return impl_->keys && impl_->keys->CharReady();
}

int Dos::ReadConsoleLine(std::string* line, std::size_t max, const LineRules& rules) {
  line->clear();
  for (;;) {
    int c = ReadKeyNoEcho();
    if (c < 0) return -1;
    if (c == 0) {  // an extended key: its scan code follows
      ReadKeyNoEcho();
      continue;
    }
    if (c == '\r' || c == '\n') return 0;
    if (c == 0x1B && rules.esc_cancels) {
      line->clear();
      return 1;
    }
    if (c == 0x08 || c == 0x7F) {
      if (!line->empty()) {
        line->pop_back();
        PutOut("\b \b");
      }
      continue;
    }
    bool control = c < 0x20;
    if (control && !rules.keep_controls) continue;
    if (line->size() >= max) continue;
    line->push_back(static_cast<char>(c));
    // Where control characters are kept, bytes from 80h up are kept the
    // same way: taken in, not shown.
    bool shown = rules.keep_controls ? (c >= 0x20 && c < 0x7F) : true;
    if (shown) PutOut(std::string(1, static_cast<char>(c)));
  }
}

}  // namespace dos
