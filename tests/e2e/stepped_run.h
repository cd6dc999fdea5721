// Runs a full-screen program in a terminal of its own (a pseudo-terminal of
// 80 x 25) under a tracer that stops it at every system call, types keys
// when texts show on its screen, and counts its steps: the calls that
// change a file or a directory below a watched host directory (writes,
// truncations, flushes, creates, links, deletes, renames, new directories,
// attributes). With kill_at set, the program is killed with SIGKILL on
// entering that step, before the call runs: what a power cut or kill -9
// leaves at that point. With another kill_signal (SIGTERM) that signal is
// sent there instead and the program runs on to its own end. A fault makes
// one step fail instead: the call is not made and answers the error given
// (EIO, ENOSPC), as a failing disk would. A step on the watched directory
// itself (its flush) is named ".".
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

namespace e2e {

struct SteppedResult {
  bool started = false;   // the tracer could run the program at all
  bool killed = false;    // killed at kill_at
  bool timed_out = false; // still running at the deadline, then killed
  int code = -1;          // exit code when it exited by itself
  std::vector<std::string> steps;  // "write NETDIR.TAB", ... in order
  std::map<long, int> calls;       // how often each system call was entered, by number
  std::string screen;     // every byte the program wrote to its terminal
  std::string err;        // its standard error (a file of its own)
  std::string problem;    // why the tracer gave up, when it did
};

// A step that fails: at counts from 1 (0: none), error is the errno the
// call answers.
struct StepFault {
  int at = 0;
  int error = 0;
};

// Whether this tracer can make a call fail (it rewrites x86-64 registers).
#if defined(__x86_64__)
inline constexpr bool kCanFailSteps = true;
#else
inline constexpr bool kCanFailSteps = false;
#endif

// One text to wait for on the screen (since the keys last sent), then the
// bytes to type.
struct KeyStep {
  std::string wait_for;
  std::string type;
};

namespace stepped {

struct Call {
  long number = -1;
  unsigned long long args[6] = {};
};

// The call a thread is entering; false at any other stop.
inline bool EnteringCall(pid_t tid, Call* call) {
  __ptrace_syscall_info info{};
  if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof info), &info) <= 0)
    return false;
  if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return false;
  call->number = static_cast<long>(info.entry.nr);
  for (int i = 0; i < 6; ++i) call->args[i] = info.entry.args[i];
  return true;
}

// A NUL-terminated string of the stopped program's memory.
inline std::string ReadString(pid_t tid, unsigned long long address) {
  std::string path = "/proc/" + std::to_string(tid) + "/mem";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string s;
  char buf[256];
  for (off_t at = static_cast<off_t>(address); s.size() < 4096; at += sizeof buf) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    std::size_t len = strnlen(buf, static_cast<std::size_t>(n));
    s.append(buf, len);
    if (len < static_cast<std::size_t>(n)) break;
  }
  close(fd);
  return s;
}

inline std::string Link(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

inline std::string FdPath(pid_t tid, unsigned long long fd) {
  return Link("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(static_cast<int>(fd)));
}

// A path argument made absolute: against the directory descriptor when
// one is given (AT_FDCWD: the working directory).
inline std::string PathArg(pid_t tid, unsigned long long dirfd, unsigned long long address,
                           bool has_dirfd) {
  std::string p = ReadString(tid, address);
  if (p.empty() || p[0] == '/') return p;
  std::string base = has_dirfd && static_cast<int>(dirfd) != AT_FDCWD
                         ? FdPath(tid, dirfd)
                         : Link("/proc/" + std::to_string(tid) + "/cwd");
  return base + "/" + p;
}

// The file a call changes, and what the call is; empty when it changes
// nothing on disk.
inline std::pair<std::string, std::string> Changes(pid_t tid, const Call& c) {
  const auto* a = c.args;
  switch (c.number) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
#ifdef SYS_pwritev2
    case SYS_pwritev2:
#endif
      return {FdPath(tid, a[0]), "write"};
    case SYS_ftruncate:
      return {FdPath(tid, a[0]), "truncate"};
    case SYS_fsync:
    case SYS_fdatasync:
      return {FdPath(tid, a[0]), "flush"};
    case SYS_fallocate:
      return {FdPath(tid, a[0]), "allocate"};
    case SYS_fsetxattr:
    case SYS_fchmod:
      return {FdPath(tid, a[0]), "attributes"};
    case SYS_openat:
      if (a[2] & (O_CREAT | O_TRUNC)) return {PathArg(tid, a[0], a[1], true), "create"};
      return {};
    case SYS_unlinkat:
      return {PathArg(tid, a[0], a[1], true), "delete"};
    case SYS_renameat:
#ifdef SYS_renameat2
    case SYS_renameat2:
#endif
      return {PathArg(tid, a[0], a[1], true), "rename"};
    case SYS_mkdirat:
      return {PathArg(tid, a[0], a[1], true), "mkdir"};
    case SYS_linkat:  // a file made without a name gets its name
      return {PathArg(tid, a[2], a[3], true), "link"};
    case SYS_fchmodat:
      return {PathArg(tid, a[0], a[1], true), "attributes"};
#ifdef SYS_open
    case SYS_open:
      if (a[1] & (O_CREAT | O_TRUNC)) return {PathArg(tid, 0, a[0], false), "create"};
      return {};
    case SYS_creat:
      return {PathArg(tid, 0, a[0], false), "create"};
    case SYS_truncate:
      return {PathArg(tid, 0, a[0], false), "truncate"};
    case SYS_unlink:
      return {PathArg(tid, 0, a[0], false), "delete"};
    case SYS_rmdir:
      return {PathArg(tid, 0, a[0], false), "rmdir"};
    case SYS_rename:
      return {PathArg(tid, 0, a[0], false), "rename"};
    case SYS_mkdir:
      return {PathArg(tid, 0, a[0], false), "mkdir"};
    case SYS_chmod:
      return {PathArg(tid, 0, a[0], false), "attributes"};
#endif
    case SYS_setxattr:
    case SYS_lsetxattr:
      return {PathArg(tid, 0, a[0], false), "attributes"};
    default:
      return {};
  }
}

inline double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace stepped

// Runs exe with args and exactly the environment env, in dir, as described
// at the top. watch is a host directory: only its files count as steps.
// kill_at counts from 1; 0 lets the program run to its end. The deadline
// is in seconds from the start.
inline SteppedResult RunStepped(const std::string& exe, const std::vector<std::string>& args,
                                const std::vector<std::string>& env, const fs::path& dir,
                                const fs::path& watch, const std::vector<KeyStep>& keys,
                                int kill_at, double deadline = 20,
                                int kill_signal = SIGKILL, StepFault fault = {}) {
  SteppedResult r;
  fs::path err_file = fs::temp_directory_path() /
                      ("stepped-err-" + std::to_string(getpid()) + "-" + std::to_string(rand()));
  detail::ExecArrays arrays(exe, args, env);

  // Every stop of the program raises SIGCHLD: read through a descriptor,
  // so that one wait covers the program's stops and its screen.
  sigset_t child_signal, saved_mask;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child_signal, &saved_mask);
  int stops = signalfd(-1, &child_signal, SFD_NONBLOCK | SFD_CLOEXEC);

  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    close(stops);
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    r.problem = "forkpty failed";
    return r;
  }
  if (pid == 0) {
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (e >= 0) dup2(e, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execve(exe.c_str(), arrays.argv.data(), arrays.envp.data());
    _exit(127);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  const std::string watched = fs::weakly_canonical(watch).string() + "/";
  std::map<pid_t, bool> known;  // the threads seen so far
  std::map<pid_t, int> failing;  // threads in a call made to fail, with its error
  std::size_t next_key = 0, screen_mark = 0;
  int step = 0;
  bool options_set = false, alive = true;
  double start = stepped::Now();

  auto drain = [&](int timeout_ms) {
    pollfd p[2] = {{master, POLLIN, 0}, {stops, POLLIN, 0}};
    if (poll(p, 2, timeout_ms) <= 0) return;
    char buf[4096];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) r.screen.append(buf, static_cast<std::size_t>(n));
    signalfd_siginfo info;
    while (read(stops, &info, sizeof info) > 0) {
    }
  };
  auto type_keys = [&] {
    while (next_key < keys.size() &&
           r.screen.find(keys[next_key].wait_for, screen_mark) != std::string::npos) {
      const std::string& t = keys[next_key].type;
      std::size_t at = 0;
      while (at < t.size()) {
        ssize_t n = write(master, t.data() + at, t.size() - at);
        if (n > 0) at += static_cast<std::size_t>(n);
      }
      screen_mark = r.screen.size();
      ++next_key;
    }
  };

  while (alive) {
    if (stepped::Now() - start > deadline) {
      kill(pid, SIGKILL);
      r.timed_out = true;
    }
    int status = 0;
    pid_t tid = waitpid(-1, &status, WNOHANG | __WALL);
    if (tid == 0) {
      drain(100);
      type_keys();
      continue;
    }
    if (tid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (tid == pid) {
        alive = false;
        if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
        if (!options_set) r.problem = "the program could not be traced or started";
      }
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status);
    int deliver = 0;
    if (!options_set) {
      // The first stop: the child's own SIGSTOP before its exec.
      ptrace(PTRACE_SETOPTIONS, tid, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC |
                 PTRACE_O_TRACECLONE);
      options_set = true;
      r.started = true;
      known[tid] = true;
    } else if (sig == (SIGTRAP | 0x80)) {
      known[tid] = true;
      stepped::Call call;
      auto made_to_fail = failing.find(tid);
      if (made_to_fail != failing.end()) {
        // The exit of the call that was not made: it answers the error.
#if defined(__x86_64__)
        user_regs_struct regs{};
        if (ptrace(PTRACE_GETREGS, tid, nullptr, &regs) == 0) {
          regs.rax = static_cast<unsigned long long>(-static_cast<long long>(made_to_fail->second));
          ptrace(PTRACE_SETREGS, tid, nullptr, &regs);
        }
#endif
        failing.erase(made_to_fail);
      } else if (stepped::EnteringCall(tid, &call)) {
        ++r.calls[call.number];
        auto [path, what] = stepped::Changes(tid, call);
        if (path + "/" == watched) path = watched + ".";
        if (!path.empty() && path.compare(0, watched.size(), watched) == 0) {
          ++step;
          r.steps.push_back(what + " " + path.substr(watched.size()));
          if (step == kill_at) {
            kill(pid, kill_signal);
            r.killed = true;
          }
#if defined(__x86_64__)
          if (step == fault.at) {
            user_regs_struct regs{};
            if (ptrace(PTRACE_GETREGS, tid, nullptr, &regs) == 0) {
              regs.orig_rax = static_cast<unsigned long long>(-1);  // no such call: it is skipped
              if (ptrace(PTRACE_SETREGS, tid, nullptr, &regs) == 0) failing[tid] = fault.error;
            }
          }
#endif
        }
      }
    } else if (status >> 16 != 0) {
      // An event stop (exec, clone): nothing to deliver.
    } else if (sig == SIGSTOP && !known.count(tid)) {
      known[tid] = true;  // a new thread's first stop
    } else {
      deliver = sig;
    }
    if (!(r.killed && kill_signal == SIGKILL) && !r.timed_out)
      ptrace(PTRACE_SYSCALL, tid, nullptr, deliver);
    drain(0);
    type_keys();
  }
  drain(0);
  close(master);
  close(stops);
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  r.err = Slurp(err_file);
  fs::remove(err_file);
  return r;
}

}  // namespace e2e
