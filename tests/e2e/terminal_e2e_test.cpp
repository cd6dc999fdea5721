// The full-screen programs on a pseudo-terminal of their own, as they meet
// terminals that are not a local pane: a program that leads its session
// (ssh -t, exec, setsid) and gets Ctrl-Z; keys whose bytes come apart in
// time and keys of other terminals; a hangup with SIGHUP ignored; a locale
// that is not UTF-8; signals that end the program; a paste.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "directory_record.h"
#include "process.h"

namespace e2e {
namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Sleep(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&t, nullptr);
}

// How the program is started in its terminal.
enum class Start {
  kLeader,    // the session's leader (as exec from ssh -t or setsid gives it)
  kOrphaned,  // the terminal's foreground group, orphaned: its parent has gone
};

// A program on a pseudo-terminal of 80 x 25, everything it writes kept.
class PtyProgram {
 public:
  PtyProgram(const std::string& exe, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const fs::path& dir,
             Start start = Start::kLeader, bool ignore_hangup = false) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    detail::ExecArrays arrays(exe, args, env);
    int report[2] = {-1, -1};
    if (start == Start::kOrphaned) {
      // The program becomes a child of this process when its parent goes.
      prctl(PR_SET_CHILD_SUBREAPER, 1);
      EXPECT_EQ(pipe(report), 0);
    }
    leader_ = forkpty(&master_, nullptr, nullptr, &size);
    if (leader_ == 0) {
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTOU}) signal(sig, SIG_DFL);
      if (ignore_hangup) signal(SIGHUP, SIG_IGN);
      if (chdir(dir.c_str()) != 0) _exit(127);
      if (start == Start::kLeader) {
        execve(exe.c_str(), arrays.argv.data(), arrays.envp.data());
        _exit(127);
      }
      // The leader stays (its terminal with it); a middle process starts
      // the program in a group of its own in the foreground, and goes.
      close(report[0]);
      int gone[2];
      if (pipe(gone) != 0) _exit(126);
      pid_t middle = fork();
      if (middle == 0) {
        close(gone[0]);
        if (fork() == 0) {
          close(gone[1]);
          setpgid(0, 0);
          signal(SIGTTOU, SIG_IGN);
          tcsetpgrp(0, getpid());
          signal(SIGTTOU, SIG_DFL);
          pid_t self = getpid();
          if (write(report[1], &self, sizeof self) != sizeof self) _exit(126);
          close(report[1]);
          // On once the middle process has gone.
          char c;
          while (read(gone[0], &c, 1) > 0) {
          }
          close(gone[0]);
          execve(exe.c_str(), arrays.argv.data(), arrays.envp.data());
          _exit(127);
        }
        _exit(0);
      }
      close(gone[1]);
      close(gone[0]);
      close(report[1]);
      waitpid(middle, nullptr, 0);
      for (;;) pause();
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    pid_ = leader_;
    if (start == Start::kOrphaned) {
      close(report[1]);
      pid_t program = -1;
      EXPECT_EQ(read(report[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
      close(report[0]);
      pid_ = program;
    }
  }

  ~PtyProgram() {
    if (pid_ > 0 && code_ == kRunning) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (leader_ > 0 && leader_ != pid_) {
      // The program has been reaped: what the leader leaves goes to init.
      prctl(PR_SET_CHILD_SUBREAPER, 0);
      kill(leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  std::size_t Mark() const { return out_.size(); }

  // Reads what the program writes for `ms`.
  void Drain(int ms) {
    double until = Now() + ms / 1000.0;
    for (;;) {
      int left = static_cast<int>((until - Now()) * 1000);
      if (left <= 0) return;
      ReadFor(left);
    }
  }

  // Reads until `text` has come after `from`; false when it has not in ms.
  bool WaitFor(const std::string& text, int ms = 10000, std::size_t from = 0) {
    double until = Now() + ms / 1000.0;
    while (out_.find(text, from) == std::string::npos) {
      int left = static_cast<int>((until - Now()) * 1000);
      if (left <= 0) return false;
      ReadFor(std::min(left, 50));
    }
    return true;
  }

  void Type(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else {
        ReadFor(10);  // a paste larger than the terminal holds: the program reads on
      }
    }
  }

  // The terminal's modes now, from its side of the program.
  termios Modes() {
    termios t{};
    int fd = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
      tcgetattr(fd, &t);
      close(fd);
    }
    return t;
  }

  // The line is cut: the terminal hangs up.
  void HangUp() {
    close(master_);
    master_ = -1;
  }

  // The exit code (128 + the signal when one ended it) once it has ended
  // within ms; kRunning (and it is killed) when it is still running.
  int Wait(int ms, rusage* usage = nullptr) {
    double until = Now() + ms / 1000.0;
    for (;;) {
      int status = 0;
      rusage u{};
      pid_t got = wait4(pid_, &status, WNOHANG, &u);
      if (got == pid_) {
        if (usage) *usage = u;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
      }
      if (Now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        code_ = kKilled;
        return kRunning;
      }
      if (master_ >= 0)
        ReadFor(20);
      else
        Sleep(20);
    }
  }

  static constexpr int kRunning = -1;

 private:
  static constexpr int kKilled = -2;

  void ReadFor(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[65536];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) out_.append(buf, static_cast<std::size_t>(n));
  }

  pid_t leader_ = -1, pid_ = -1;
  int master_ = -1;
  int code_ = kRunning;
  std::string out_;
};

// The bytes of xterm's leave sequences: keypad back to normal, the cursor
// shown, the normal screen.
constexpr char kKeypadOff[] = "\x1b[?1l";
constexpr char kCursorShown[] = "\x1b[?25h";
constexpr char kNormalScreen[] = "\x1b[?1049l";

bool LineMode(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

// USERROLL's tree: a book of two users.
class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() {
    root_ = MakeTempDir("/tmp/teXXXXXX");
    tree_ = root_ / "tree";
    pub_ = tree_ / "MHS/MAIL/PUBLIC";
    fs::create_directories(tree_ / "MHS/MAIL/USERS");
    using mhs::DirectoryRecord;
    for (const auto& r : {DirectoryRecord(), DirectoryRecord::User("ALICE", "Alice Able", "pw"),
                          DirectoryRecord::User("BOB", "Bob Baker", "pw"),
                          DirectoryRecord::Nickname("BOSS", "The boss", "JSMITH@HOST")})
      book_.append(reinterpret_cast<const char*>(r.data()), DirectoryRecord::size());
    Spit(pub_ / "NETDIR.TAB", book_);
    Spit(root_ / "MSG.TXT", "See you tomorow at noon.\r\n");
  }
  ~TerminalTest() override { fs::remove_all(root_); }

  std::vector<std::string> Env(const std::string& term = "xterm",
                               const std::string& lang = "C.UTF-8") const {
    return {"MV=" + tree_.string(), "TERM=" + term, "LANG=" + lang, "ASAN_OPTIONS=detect_leaks=0"};
  }
  // What a killed editor leaves.
  void RemoveWorkFiles() {
    for (const char* name : {"USERROLL.$$$", "USERROLL.TMP", "ALIASED.$$$", "ALIASED.TMP"})
      fs::remove(pub_ / name);
  }
  bool WorkFilesLeft() const {
    return fs::exists(pub_ / "USERROLL.$$$") || fs::exists(pub_ / "USERROLL.TMP") ||
           fs::exists(pub_ / "ALIASED.$$$") || fs::exists(pub_ / "ALIASED.TMP");
  }

  fs::path root_, tree_, pub_;
  std::string book_;
};

constexpr char kListLegend[] = "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete";

// ---------------------------------------------------------------- Ctrl-Z

TEST_F(TerminalTest, CtrlZWhereNoStopCanHappenLeavesTheTerminalTheProgramsOwn) {
  for (Start start : {Start::kLeader, Start::kOrphaned}) {
    SCOPED_TRACE(start == Start::kLeader ? "leader of its session" : "orphaned group");
    RemoveWorkFiles();
    PtyProgram p(USERROLL_EXE, {}, Env(), root_, start);
    ASSERT_TRUE(p.WaitFor(kListLegend)) << p.out();
    ASSERT_FALSE(LineMode(p.Modes()));
    std::size_t mark = p.Mark();
    p.Type("\x1a");
    p.Drain(400);
    // The kernel discarded the stop: the program has its modes and the
    // screen, and keys reach it at once.
    EXPECT_FALSE(LineMode(p.Modes())) << "the terminal was left in line mode";
    if (start == Start::kOrphaned) {
      EXPECT_TRUE(p.WaitFor("Dovrant!/MHS Defined Users:", 2000, mark)) << "the screen was not drawn again";
    }
    mark = p.Mark();
    p.Type("\x1b[B\r");
    EXPECT_TRUE(p.WaitFor("Full Name:", 3000, mark)) << p.out().substr(mark);
    EXPECT_TRUE(p.WaitFor("Bob Baker", 1000, mark));
  }
}

TEST_F(TerminalTest, CtrlZAtLocalpoPromptWhereNoStopCanHappen) {
  fs::path lp = root_ / "lp";
  fs::create_directories(lp);
  PtyProgram p(LOCALPO_EXE, {}, {"MV=" + lp.string(), "TERM=xterm", "LANG=C.UTF-8"}, root_);
  ASSERT_TRUE(p.WaitFor("Enter MHS Host Name ===> ")) << p.out();
  p.Drain(200);
  ASSERT_FALSE(LineMode(p.Modes()));
  p.Type("\x1a");
  p.Drain(400);
  EXPECT_FALSE(LineMode(p.Modes())) << "the prompt was left in line mode";
  std::size_t mark = p.Mark();
  p.Type("hub\r");
  EXPECT_TRUE(p.WaitFor("hub", 2000, mark));
  EXPECT_EQ(p.Wait(10000), 0) << p.out();
  EXPECT_TRUE(fs::exists(lp / "MHS/MAIL/PUBLIC/NETDIR.TAB"));
}

// ---------------------------------------------------------------- keys

// Writes the parts with the pause between them, as a slow link delivers.
void TypeApart(PtyProgram& p, const std::vector<std::string>& parts, int gap_ms) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) Sleep(gap_ms);
    p.Type(parts[i]);
  }
}

TEST_F(TerminalTest, ACursorKeySplitInTimeIsOneKey) {
  struct Case {
    int gap_ms;
    std::vector<std::string> parts;
  } cases[] = {
      {20, {"\x1b", "[B"}}, {150, {"\x1b", "[B"}}, {150, {"\x1b", "O", "B"}}, {150, {"\x1b[", "B"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parts) + " " + std::to_string(c.gap_ms) + " ms apart");
    RemoveWorkFiles();
    PtyProgram p(USERROLL_EXE, {}, Env(), root_);
    ASSERT_TRUE(p.WaitFor(kListLegend)) << p.out();
    TypeApart(p, c.parts, c.gap_ms);
    std::size_t mark = p.Mark();
    p.Type("\r");
    // Down, then Enter: BOB's record, not the end of the program.
    EXPECT_TRUE(p.WaitFor("Bob Baker", 3000, mark)) << p.out().substr(mark);
    EXPECT_EQ(p.Wait(100), PtyProgram::kRunning);
  }
}

TEST_F(TerminalTest, AltKeysAndOtherTerminalsKeysNeverCancelAForm) {
  PtyProgram p(USERROLL_EXE, {}, Env(), root_);
  ASSERT_TRUE(p.WaitFor(kListLegend)) << p.out();
  // Alt-Enter in the list: no key of the list.
  p.Type("\x1b\r");
  p.Drain(500);
  EXPECT_EQ(p.out().find("Full Name:"), std::string::npos) << "Alt-Enter opened the Modify form";
  // Ins as VT220 sends it; in the form Alt-X, then Home as PuTTY sends it
  // over an x written first, which c replaces.
  p.Type("\x1b[2~");
  ASSERT_TRUE(p.WaitFor("User Name:"));
  p.Drain(100);
  TypeApart(p, {"xarol", "\x1bx", "\x1b[1~", "c", "\r", "Carol Cole\r", "pw", "\x1bOS", "\n"}, 60);
  EXPECT_TRUE(p.WaitFor("CAROL    - Carol Cole", 3000)) << p.out();
  // Esc alone acts within 300 ms: the save question.
  std::size_t mark = p.Mark();
  double pressed = Now();
  p.Type("\x1b");
  EXPECT_TRUE(p.WaitFor("Save Changes?", 3000, mark));
  EXPECT_LT(Now() - pressed, 0.3) << "Esc alone was not taken within 300 ms";
  p.Type("y");
  EXPECT_EQ(p.Wait(10000), 0);
  std::string saved = Slurp(pub_ / "NETDIR.TAB");
  EXPECT_NE(saved.find("CAROL"), std::string::npos);
}

TEST_F(TerminalTest, F1AsVt220SendsItOpensWordscansHelp) {
  PtyProgram p(WORDSCAN_EXE, {(root_ / "MSG.TXT").string(), root_.string()}, Env(), root_);
  ASSERT_TRUE(p.WaitFor("[ Possible Words ]")) << p.out();
  std::size_t mark = p.Mark();
  p.Type("\x1b[11~");
  EXPECT_TRUE(p.WaitFor("[ Help ]", 3000, mark)) << p.out().substr(mark);
  EXPECT_EQ(p.out().find("words checked", mark), std::string::npos) << "the check ended";
}

// ---------------------------------------------------------------- hangup

TEST_F(TerminalTest, AHangupWithSighupIgnoredTakesTheFatalEnd) {
  struct Case {
    const char* name;
    std::string exe;
    std::vector<std::string> args;
    const char* ready;
  } cases[] = {
      {"USERROLL", USERROLL_EXE, {}, kListLegend},
      {"ALIASED", ALIASED_EXE, {}, "Add a Nickname"},
      {"WORDSCAN", WORDSCAN_EXE, {(root_ / "MSG.TXT").string(), root_.string()}, "[ Possible Words ]"},
      {"TOOLMENU", TOOLMENU_EXE, {}, "Dovrant! Accessories"},
      {"LOCALPO", LOCALPO_EXE, {}, "Enter MHS Host Name ===> "},
  };
  fs::path lp = root_ / "lp";
  fs::create_directories(lp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveWorkFiles();
    fs::remove(root_ / "MSG.BAK");
    std::vector<std::string> env = Env();
    if (std::string(c.name) == "LOCALPO") env[0] = "MV=" + lp.string();
    PtyProgram p(c.exe, c.args, env, root_, Start::kLeader, true);
    ASSERT_TRUE(p.WaitFor(c.ready)) << p.out();
    p.Drain(200);
    p.HangUp();
    rusage used{};
    int code = p.Wait(5000, &used);
    EXPECT_EQ(code, 255) << "still running five seconds after the hangup (-1)";
    double cpu = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                 static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    EXPECT_LT(cpu, 1.0);
    EXPECT_FALSE(WorkFilesLeft());
    EXPECT_FALSE(fs::exists(root_ / "MSG.BAK")) << "WORDSCAN's corrected copy";
    EXPECT_EQ(Slurp(pub_ / "NETDIR.TAB"), book_);
    EXPECT_EQ(Slurp(root_ / "MSG.TXT"), "See you tomorow at noon.\r\n");
  }
}

// ---------------------------------------------------------------- locale

TEST_F(TerminalTest, APlainLocaleGetsTheTerminalsLineDrawingSet) {
  for (const char* lang : {"C", "POSIX"}) {
    SCOPED_TRACE(lang);
    std::vector<std::string> env = {"TERM=xterm", std::string("LANG=") + lang,
                                    std::string("LC_ALL=") + lang, "ASAN_OPTIONS=detect_leaks=0"};
    PtyProgram p(TERMINAL_DEMO_EXE, {}, env, root_);
    ASSERT_TRUE(p.WaitFor("Keys show their codes")) << p.out();
    p.Drain(200);
    const std::string& out = p.out();
    std::size_t high = 0;
    for (char ch : out) high += static_cast<unsigned char>(ch) >= 0x80;
    EXPECT_EQ(high, 0u) << "bytes beyond ASCII sent in a plain locale";
    // The double border and the line joining it, in the line-drawing set
    // (a corner or a tee, then the line, which curses may send repeated).
    EXPECT_NE(out.find("\x1b(0"), std::string::npos) << out;
    for (const char* drawn : {"lq", "mq", "tq"}) EXPECT_NE(out.find(drawn), std::string::npos) << drawn;
    EXPECT_NE(out.find("k\x1b(B"), std::string::npos);
    EXPECT_NE(out.find("u\x1b(B"), std::string::npos);
    // What neither the locale nor the line-drawing set has.
    EXPECT_NE(out.find(" ? ??"), std::string::npos);
  }
}

// ---------------------------------------------------------------- signals

TEST_F(TerminalTest, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP,
                  SIGPWR, SIGIO, SIGRTMIN + 2}) {
    SCOPED_TRACE(strsignal(sig));
    PtyProgram p(TERMINAL_DEMO_EXE, {}, Env(), root_);
    ASSERT_TRUE(p.WaitFor("Keys show their codes")) << p.out();
    p.Drain(100);
    ASSERT_FALSE(LineMode(p.Modes()));
    std::size_t mark = p.Mark();
    kill(p.pid(), sig);
    EXPECT_EQ(p.Wait(5000), 128 + sig);
    p.Drain(100);
    std::string after = p.out().substr(mark);
    EXPECT_NE(after.find(kKeypadOff), std::string::npos) << "keypad left in the program's mode";
    EXPECT_NE(after.find(kCursorShown), std::string::npos) << "cursor left hidden";
    EXPECT_NE(after.find(kNormalScreen), std::string::npos) << "alternate screen left on";
    termios modes = p.Modes();
    EXPECT_TRUE(LineMode(modes)) << "terminal left raw";
    EXPECT_EQ(modes.c_cc[VINTR], 3) << "Ctrl-C left off";
  }
}

// ---------------------------------------------------------------- type-ahead

TEST_F(TerminalTest, APasteIntoAFieldIsTakenBeforeTheScreenIsSent) {
  PtyProgram p(USERROLL_EXE, {}, Env(), root_);
  ASSERT_TRUE(p.WaitFor(kListLegend)) << p.out();
  p.Type("\x1b[2~");
  ASSERT_TRUE(p.WaitFor("User Name:"));
  p.Type("carol\r");
  p.Drain(300);
  // 10 KB into the 24-character Full Name field, in one go.
  std::string paste;
  while (paste.size() < 10000) paste += "Carol Cole of Sales ";
  std::size_t mark = p.Mark();
  p.Type(paste);
  // Until the terminal has been quiet for half a second.
  std::size_t seen = 0;
  do {
    seen = p.Mark();
    p.Drain(500);
  } while (p.Mark() != seen);
  std::size_t sent = p.Mark() - mark;
  EXPECT_LE(sent, 20000u) << "bytes sent to the terminal for a paste of " << paste.size();
  RecordProperty("paste_output_bytes", static_cast<int>(sent));
  // The field holds the paste's first 23 characters and its last one.
  p.Type("\rpw\n");
  EXPECT_TRUE(p.WaitFor("CAROL    - Carol Cole of Sales Car", 5000, mark)) << p.out().substr(p.Mark() - 2000);
}

}  // namespace
}  // namespace e2e
