#include "dos/host_signals.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace dos::host {

namespace {

constexpr std::size_t kSequenceRoom = 256;

struct TerminalHold {
  volatile sig_atomic_t taken = 0;
  int fd = 0;
  struct termios shell {};
  struct termios program {};
  char leave[kSequenceRoom] = {};
  std::size_t leave_length = 0;
  char enter[kSequenceRoom] = {};
  std::size_t enter_length = 0;
};

TerminalHold g_terminal;
volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_resumes = 0;
volatile sig_atomic_t g_resizes = 0;
bool g_installed = false;
bool g_at_exit = false;

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
// Faults: they end the process at once, and the terminal goes back first.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// The other signals whose default action ends the process (besides the
// interrupts above and the real-time signals): the same. ulimit sends
// SIGXCPU and SIGXFSZ, timers SIGALRM, SIGVTALRM and SIGPROF.
constexpr int kEnding[] = {SIGQUIT, SIGABRT, SIGTRAP,   SIGSYS, SIGXCPU, SIGXFSZ,  SIGUSR1,
                           SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO};

struct sigaction g_previous[NSIG];
bool g_saved[NSIG] = {};

void WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Leave bytes and shell modes; async-signal-safe.
void GiveBack() {
  if (!g_terminal.taken) return;
  WriteAll(g_terminal.fd, g_terminal.leave, g_terminal.leave_length);
  tcsetattr(g_terminal.fd, TCSADRAIN, &g_terminal.shell);
}

void TakeAgain() {
  if (!g_terminal.taken) return;
  tcsetattr(g_terminal.fd, TCSADRAIN, &g_terminal.program);
  WriteAll(g_terminal.fd, g_terminal.enter, g_terminal.enter_length);
}

void OnInterrupt(int sig) { g_interrupt = sig; }

void OnStop(int sig) {
  int saved_errno = errno;
  // The group of a session's leader (a program started by ssh or exec in a
  // window of its own, or under setsid) has no shell to stop it for: the
  // kernel discards the stop. The terminal stays the program's.
  if (getpgrp() == getsid(0)) {
    errno = saved_errno;
    return;
  }
  unsigned resumes = static_cast<unsigned>(g_resumes);
  GiveBack();
  // Stop as the default action would; SIGCONT takes the terminal again.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine {};
  sigaction(sig, &dfl, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigset_t old;
  sigprocmask(SIG_UNBLOCK, &unblock, &old);
  raise(sig);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(sig, &mine, nullptr);
  // A stop that happened has been continued by now (SIGCONT's handler ran
  // before raise returned). Without one the group is orphaned (its parent
  // went, and with it the shell that would continue it): nothing stopped
  // and no SIGCONT will come, so the terminal is taken again at once and
  // the screen drawn anew, as after a resume.
  if (static_cast<unsigned>(g_resumes) == resumes) {
    TakeAgain();
    g_resumes = g_resumes + 1;
  }
  errno = saved_errno;
}

void OnContinue(int) {
  int saved_errno = errno;
  TakeAgain();
  g_resumes = g_resumes + 1;
  errno = saved_errno;
}

void OnResize(int) { g_resizes = g_resizes + 1; }

void OnFatal(int sig, siginfo_t* info, void*) {
  GiveBack();
  g_terminal.taken = 0;
  // The action the process had before: the default, or the handler of a
  // checker that reports the fault.
  if (g_saved[sig]) {
    sigaction(sig, &g_previous[sig], nullptr);
  } else {
    signal(sig, SIG_DFL);
  }
  // A fault repeats by itself once this returns, and is reported where it
  // happened; a signal that was sent is sent again.
  bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) &&
               info != nullptr && info->si_code > 0;
  if (!fault) raise(sig);
}

void AtExit() { GiveBack(); }

bool InheritedIgnored(int sig) {
  struct sigaction current {};
  sigaction(sig, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  if (sigaction(sig, &action, &g_previous[sig]) == 0) g_saved[sig] = true;
}

}  // namespace

void InstallSignalHandlers() {
  if (g_installed) return;
  g_installed = true;
  // No SA_RESTART: a key read or a write to a stuck reader comes back
  // with EINTR, so that the interrupt is acted on.
  for (int sig : kInterrupts)
    if (!InheritedIgnored(sig)) Install(sig, OnInterrupt, 0);
  if (!InheritedIgnored(SIGTSTP)) Install(SIGTSTP, OnStop, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
  Install(SIGWINCH, OnResize, SA_RESTART);
  auto fatal = [](int sig) {
    struct sigaction action {};
    action.sa_sigaction = OnFatal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(sig, &action, &g_previous[sig]) == 0) g_saved[sig] = true;
  };
  for (int sig : kFaults) fatal(sig);
  for (int sig : kEnding)
    if (!InheritedIgnored(sig)) fatal(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    if (!InheritedIgnored(sig)) fatal(sig);
  Install(SIGPIPE, SIG_IGN, 0);
  if (!g_at_exit) {
    std::atexit(AtExit);
    g_at_exit = true;
  }
}

void ResetSignalsForExec() {
  if (!g_installed) return;
  // Caught signals go back to their default by themselves; an ignored one
  // would stay ignored in the new program.
  if (g_saved[SIGPIPE]) sigaction(SIGPIPE, &g_previous[SIGPIPE], nullptr);
}

void KeepSignalsAfterFailedExec() {
  if (g_installed) signal(SIGPIPE, SIG_IGN);
}

int PendingInterrupt() { return g_interrupt; }
void ClearInterrupt() { g_interrupt = 0; }
void NoteInterrupt(int signal_number) { g_interrupt = signal_number; }

void TakeTerminal(int fd, const struct termios& shell, const struct termios& program,
                  const char* leave, std::size_t leave_length, const char* enter,
                  std::size_t enter_length) {
  g_terminal.taken = 0;
  g_terminal.fd = fd;
  g_terminal.shell = shell;
  g_terminal.program = program;
  g_terminal.leave_length = leave_length < kSequenceRoom ? leave_length : kSequenceRoom;
  if (g_terminal.leave_length) std::memcpy(g_terminal.leave, leave, g_terminal.leave_length);
  g_terminal.enter_length = enter_length < kSequenceRoom ? enter_length : kSequenceRoom;
  if (g_terminal.enter_length) std::memcpy(g_terminal.enter, enter, g_terminal.enter_length);
  g_terminal.taken = 1;
}

void GiveBackTerminal() {
  GiveBack();
  g_terminal.taken = 0;
}

void ReleaseTerminal() { g_terminal.taken = 0; }

bool TerminalTaken() { return g_terminal.taken != 0; }

unsigned ResumeCount() { return static_cast<unsigned>(g_resumes); }
unsigned ResizeCount() { return static_cast<unsigned>(g_resizes); }

}  // namespace dos::host
