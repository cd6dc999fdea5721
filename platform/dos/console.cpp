// The console: standard output and the error stream (functions 02h, 09h
// and the C runtime's printf), keys without echo (08h and 0Bh) and a
// buffered line read, from the host's terminal in raw mode or from standard
// input, and the idle call that a key wait makes.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <string>

#include "dos/format.h"
#include "dos/host_signals.h"
#include "dos/impl.h"
#include "dos/keyboard.h"

namespace dos {

// The console's side of the layer: where standard output and the error
// stream go (the host's own descriptors, or a test's sinks), where keys
// come from, and what runs while a program waits for one.
struct ConsoleState {
  std::shared_ptr<OutputSink> out, err;
  std::shared_ptr<KeySource> keys;
  std::function<void()> idle_hook;
};

namespace {

// Writes straight to a host descriptor (the host's standard streams). A
// stream whose reader has gone, or that fails, loses the text: console
// output is never what a program's result depends on. A write that an
// interrupt cuts short gives up too (a reader that has stopped reading
// would hold the program forever); the interrupt ends the program next.
class FdSink : public OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void Write(const char* data, std::size_t size) override {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR && host::PendingInterrupt() == 0) continue;
        return;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
};

}  // namespace

ConsoleState* NewConsoleState() {
  auto* state = new ConsoleState();
  state->out = std::make_shared<FdSink>(1);
  state->err = std::make_shared<FdSink>(2);
  return state;
}
void ConsoleStateDeleter::operator()(ConsoleState* state) const { delete state; }

void Dos::Impl::TellError(const std::string& line) {
  if (console->err) console->err->Write(line.data(), line.size());
}

// --- Output.

void Dos::SetStdout(std::shared_ptr<OutputSink> sink) { impl_->console->out = std::move(sink); }
void Dos::SetStderr(std::shared_ptr<OutputSink> sink) { impl_->console->err = std::move(sink); }

int Dos::Printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = FormatV(format, ap);
  va_end(ap);
  PutOut(s);
  return static_cast<int>(s.size());
}

int Dos::ErrPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = FormatV(format, ap);
  va_end(ap);
  PutErr(s);
  return static_cast<int>(s.size());
}

void Dos::PutOut(const std::string& text) {
  impl_->CheckBreak();
  if (impl_->console->out) impl_->console->out->Write(text.data(), text.size());
}

void Dos::PutErr(const std::string& text) {
  impl_->CheckBreak();
  impl_->TellError(text);
}

void Dos::DisplayString(const char* text) {
  const char* end = std::strchr(text, '$');
  PutOut(end ? std::string(text, end) : std::string(text));
}

void Dos::SetKeySource(std::shared_ptr<KeySource> keys) { impl_->console->keys = std::move(keys); }

void Dos::SetIdleHook(std::function<void()> hook) { impl_->console->idle_hook = std::move(hook); }

void Dos::Idle() {
  impl_->CheckBreak();
  if (impl_->console->idle_hook) impl_->console->idle_hook();
}

// --- Keys.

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

long NowMs() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1'000'000;
}

// The host's console: the terminal in raw mode, one key at a time, or
// standard input when it is not a terminal. The terminal's escape
// sequences become DOS extended keys (0, then the scan code), as
// dos/keyboard.h reads them; other bytes are handed on as they are. While
// a key is awaited the terminal is registered as taken, so that a stop or
// a fatal signal gives the shell its modes back; the modes are restored
// before the key (or the interrupt) is handed on. The end of the terminal
// (end of file or an error where a key was to be read: the line hung up)
// is a hangup, noted as SIGHUP would be, so that the program takes its
// fatal end even where SIGHUP is ignored.
class HostKeys : public KeySource {
 public:
  int ReadChar() override {
    if (!pending_.empty()) {
      int c = pending_.front();
      pending_.pop_front();
      return c;
    }
    struct termios saved {};
    if (!isatty(0) || tcgetattr(0, &saved) != 0) return WaitAndRead();
    if (hung_up_) return kEnd;
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    bool registered = false;
    if (!host::TerminalTaken()) {
      host::TakeTerminal(0, saved, raw, nullptr, 0, nullptr, 0);
      registered = true;
    }
    tcsetattr(0, TCSANOW, &raw);
    int c = NextKey();
    tcsetattr(0, TCSANOW, &saved);
    if (registered) host::ReleaseTerminal();
    return c;
  }
  bool CharReady() override { return !pending_.empty() || keys_.Holding() || Ready(0); }

 private:
  // The next key from the terminal, as DOS hands it out.
  int NextKey() {
    for (;;) {
      TerminalKey key = keys_.Next(NowMs());
      if (key.Any()) {
        if (key.code == 0) return static_cast<int>(key.character);
        if ((key.code & 0xFF) != 0) return key.code & 0xFF;
        pending_.push_back(key.code >> 8);
        return 0;
      }
      if (host::PendingInterrupt()) return kInterrupted;
      int wait = kWaitSliceMs;
      long deadline = keys_.Deadline();
      if (deadline >= 0) wait = static_cast<int>(std::max(0L, std::min<long>(wait, deadline - NowMs() + 1)));
      struct pollfd p {0, POLLIN, 0};
      int ready = poll(&p, 1, wait);
      if (ready < 0 && errno != EINTR) return HangUp();
      if (ready <= 0) continue;
      if (!(p.revents & POLLIN)) return HangUp();
      // A byte at a time: what is typed ahead beyond the key stays with the
      // terminal for a program that replaces this one.
      char byte;
      ssize_t n = ::read(0, &byte, 1);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return HangUp();
      keys_.Feed(&byte, 1, NowMs());
    }
  }
  // The terminal has gone: the interrupt is noted (the reader acts on it
  // at once); later reads find the end of the input.
  int HangUp() {
    hung_up_ = true;
    host::NoteInterrupt(SIGHUP);
    return kInterrupted;
  }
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
  KeyDecoder keys_{TerminalCharset::kBytes};
  std::deque<int> pending_;
  bool hung_up_ = false;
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
    if (!impl_->console->keys) return KeySource::kEnd;
    int c = impl_->console->keys->ReadChar();
    if (c == KeySource::kInterrupted) continue;
    if (c == kCtrlC) {
      // DOS checks this read for Ctrl-C: it is the interrupt, not a key.
      impl_->RaiseBreak();
      impl_->CheckBreak();
      continue;
    }
    return c;
  }
}

bool Dos::KeyReady() {
  impl_->CheckBreak();
  return impl_->console->keys && impl_->console->keys->CharReady();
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
