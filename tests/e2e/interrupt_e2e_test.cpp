// Programs interrupted by real signals sent by pid, on the simulated
// network: each ends through its own fatal end (255) and gives back what
// it changed on the station, read back from the store afterwards. Also the
// full-screen programs without a terminal, a save interrupted at every
// step, and a program whose output reader has gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "directory_record.h"
#include "testing/read_until.h"
#include "netware/lan.h"
#include "netware/setup.h"
#include "process.h"
#include "stepped_run.h"

namespace e2e {
namespace {

// Reads from fd until the text has come (or the stream ends, or ten
// seconds pass); what came.
std::string ReadUntil(int fd, const std::string& text) { return pctest::ReadUntil(fd, text, 10000); }

std::string ReadAll(int fd) {
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  return all;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A program running with its standard output in a pipe of one page, read
// by the test (so that a program that writes much waits for the test) and
// its standard input in a pipe that the test holds open.
struct Piped {
  pid_t pid = -1;
  int out = -1;  // the test's end of the standard output
  int in = -1;   // the test's end of the standard input
  Piped(const std::string& exe, const std::vector<std::string>& args,
        const std::vector<std::string>& env, const fs::path& dir, const fs::path& err) {
    int o[2], i[2];
    EXPECT_EQ(pipe(o), 0);
    EXPECT_EQ(pipe(i), 0);
    fcntl(o[0], F_SETPIPE_SZ, 4096);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid = detail::Spawn(exe, args, env, dir, i[0], o[1], e);
    close(o[1]);
    close(i[0]);
    close(e);
    out = o[0];
    in = i[1];
  }
  ~Piped() {
    if (out >= 0) close(out);
    if (in >= 0) close(in);
  }
};

class InterruptProcess : public ::testing::Test {
 protected:
  InterruptProcess() {
    // A test run as a background job inherits SIGINT ignored, and so would
    // the programs: they keep a signal that was ignored when they started.
    signal(SIGINT, SIG_DFL);
    root_ = MakeTempDir("/tmp/irXXXXXX");
    store_ = (root_ / "lan.db").string();
  }
  ~InterruptProcess() override { fs::remove_all(root_); }

  // FS1 holds MHS; the station is logged in to FS2 first and prefers it.
  void MakeLan(const std::string& more) {
    std::string error;
    auto lan = netware::Lan::Open(store_, true, &error);
    ASSERT_TRUE(lan) << error;
    const std::string text = "server FS1\n  volume SYS " + root_.string() +
                             "/sys\n"
                             "  user ADMIN id 1100\n  equals ADMIN SUPERVISOR\n"
                             "  user JSMITH id 1200\n  user CLERK id 1300\n" +
                             more + "server FS2\n  volume SYS " + root_.string() +
                             "/sys2\n  user ADMIN id 2100\n  equals ADMIN SUPERVISOR\n"
                             "station WS1\n  login FS2 ADMIN\n  login FS1 ADMIN\n"
                             "  preferred FS2\n  drive F: FS1/SYS:\n";
    ASSERT_TRUE(netware::LoadDescription(*lan, text, "lan", root_.string(), &error)) << error;
    std::string host(128, '\0');
    host[117] = 'G';
    Spit(root_ / "sys/MHS/MAIL/PUBLIC/NETDIR.TAB", host);
    fs::create_directories(root_ / "sys2");
    before_ = Station();
    ASSERT_NE(before_.preferred, 0);
  }
  std::vector<std::string> AtStation() const {
    return {"NETSIM=" + store_, "NETSIM_STATION=WS1", "MV=F:\\", "ASAN_OPTIONS=detect_leaks=0"};
  }
  netware::StationState Station() {
    std::string error;
    auto lan = netware::Lan::Open(store_, false, &error);
    EXPECT_TRUE(lan) << error;
    return lan ? lan->Station("WS1") : netware::StationState();
  }
  // The value of a property of FS1's bindery, up to its first NUL;
  // "(none)" when it cannot be read.
  std::string Property(const std::string& object, netware::u16 type, const std::string& name) {
    std::string error;
    auto lan = netware::Lan::Open(store_, false, &error);
    netware::Caller caller;
    caller.server = "FS1";
    caller.server_itself = true;
    netware::u8 value[128] = {}, more = 0, flags = 0;
    if (!lan || lan->ReadProperty(caller, object, type, name, 1, value, &more, &flags) != 0)
      return "(none)";
    return std::string(reinterpret_cast<char*>(value));
  }
  // The station as it was before the run: preferred connection, drives.
  void ExpectStationGivenBack() {
    netware::StationState after = Station();
    EXPECT_EQ(after.preferred, before_.preferred);
    ASSERT_EQ(after.drives.size(), before_.drives.size());
    for (const auto& d : after.drives) EXPECT_NE(d.letter, 0) << "drive A: is still mapped";
  }

  fs::path root_;
  std::string store_;
  netware::StationState before_;
};

TEST_F(InterruptProcess, ShortmapInterruptedInItsLoopGivesTheStationBack) {
  // Enough directories that their lines outgrow the output pipe: SHORTMAP
  // is in its loop when the signal comes, and a mapping made before the run
  // must be in the index afterwards.
  std::string trustees;
  for (int i = 0; i < 300; ++i)
    trustees += "  trustee SYS:MHS/MAIL/USERS/D" + std::to_string(i) + " JSMITH DF\n";
  MakeLan(trustees);
  Result first = RunProcess(NAMEBIND_EXE, {"clerk", "clerkmhs"}, AtStation(), root_);
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  ASSERT_EQ(Property("MHSNAME", 0x000B, "CLERKMHS"), "CLERK");

  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Piped run(SHORTMAP_EXE, {}, AtStation(), root_, root_ / "err");
    std::string out = ReadUntil(run.out, "Directory: D");
    ASSERT_NE(out.find("Directory: D"), std::string::npos) << out;
    EXPECT_NE(Station().preferred, before_.preferred) << "FS1 is not preferred meanwhile";
    kill(run.pid, sig);
    out += ReadAll(run.out);
    EXPECT_EQ(Wait(run.pid), 255);
    EXPECT_EQ(out.find("Mailbox created"), std::string::npos) << "the run went on";
    ExpectStationGivenBack();
    EXPECT_EQ(Property("MHSNAME", 0x000B, "CLERKMHS"), "CLERK") << "the index was left empty";
  }
}

TEST_F(InterruptProcess, NamebindAtItsQuestionRestoresTheConnection) {
  MakeLan("");
  Piped run(NAMEBIND_EXE, {"jsmith", "jsmith"}, AtStation(), root_, root_ / "err");
  std::string err;
  for (int i = 0; i < 500 && err.find("(Y/N) ") == std::string::npos; ++i) {
    usleep(10000);
    err = Slurp(root_ / "err");
  }
  ASSERT_NE(err.find("(Y/N) "), std::string::npos) << err;
  kill(run.pid, SIGHUP);
  EXPECT_EQ(Wait(run.pid), 255);
  ExpectStationGivenBack();
}

TEST_F(InterruptProcess, BoxtrimInALongRunRestoresTheConnection) {
  // Many users: the run is long and its lines outgrow the output pipe.
  std::string users;
  for (int i = 0; i < 300; ++i)
    users += "  user U" + std::to_string(i) + " id " + std::to_string(5000 + i) + "\n";
  MakeLan(users);
  // FS1's mail directories: the run makes FS1 the preferred connection.
  Piped run(BOXTRIM_EXE, {"FS1"}, AtStation(), root_, root_ / "err");
  std::string out = ReadUntil(run.out, "Processing User");
  ASSERT_NE(out.find("Processing User"), std::string::npos) << out;
  EXPECT_NE(Station().preferred, before_.preferred) << "FS1 is not preferred meanwhile";
  kill(run.pid, SIGINT);
  out += ReadAll(run.out);
  EXPECT_EQ(Wait(run.pid), 255);
  EXPECT_EQ(out.find("Pass 2"), std::string::npos) << "the run went on";
  ExpectStationGivenBack();
}

// ---------------------------------------------------------------- terminals

// The run of a full-screen program in a pseudo-terminal with TERM as given:
// its exit code and its standard error (a file of its own).
Result InPseudoTerminal(const std::string& exe, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, const fs::path& dir) {
  fs::path err = dir / "pty-err";
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<std::string> a{exe};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<std::string> v = env;
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : v) envp.push_back(s.data());
    envp.push_back(nullptr);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  Result r;
  r.out = ReadUntil(master, "\x01never");
  r.code = Wait(pid);
  close(master);
  r.err = Slurp(err);
  return r;
}

TEST(NoTerminal, FullScreenProgramsSaySoAndChangeNothing) {
  fs::path dir = MakeTempDir("/tmp/ntXXXXXX");
  fs::path pub = dir / "MHS/MAIL/PUBLIC";
  std::string book(128, '\0');
  Spit(pub / "NETDIR.TAB", book);
  Spit(dir / "MSG.TXT", "Hello there\r\n");
  const std::string mv = "MV=" + dir.string();
  struct Case {
    const char* name;
    std::string exe;
    std::vector<std::string> args;
  } programs[] = {{"USERROLL", USERROLL_EXE, {}},
                  {"ALIASED", ALIASED_EXE, {}},
                  {"WORDSCAN", WORDSCAN_EXE, {(dir / "MSG.TXT").string(), dir.string()}},
                  {"TOOLMENU", TOOLMENU_EXE, {}}};
  for (const Case& p : programs) {
    SCOPED_TRACE(p.name);
    // Standard input and output not a terminal.
    Result r = RunProcess(p.exe, p.args, {mv, "TERM=xterm"}, dir, std::string("\r\x1b"));
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, std::string(p.name) +
                         " needs a terminal: its standard input and output are not a terminal.\n");
    EXPECT_EQ(r.out, "");
    // A terminal whose type is unknown, or cannot place the cursor.
    r = InPseudoTerminal(p.exe, p.args, {mv, "TERM=no-such-terminal"}, dir);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, std::string(p.name) +
                         " needs a terminal: TERM=no-such-terminal is not a terminal type this "
                         "machine knows.\n");
    r = InPseudoTerminal(p.exe, p.args, {mv, "TERM=dumb"}, dir);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, std::string(p.name) + " needs a terminal: TERM=dumb cannot place the cursor.\n");
    // Nothing was made or changed.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"MAIL", "MHS", "MSG.TXT", "NETDIR.TAB", "PUBLIC",
                                               "pty-err"}));
    EXPECT_EQ(Slurp(pub / "NETDIR.TAB"), book);
    EXPECT_EQ(Slurp(dir / "MSG.TXT"), "Hello there\r\n");
  }
  fs::remove_all(dir);
}

TEST(OutputReaderGone, AProgramEndsWithItsOwnCode) {
  // MAILPEEK with its output in a pipe whose reader has gone: the verdict
  // is its exit code as ever (1: new mail), not a death by SIGPIPE.
  fs::path dir = MakeTempDir("/tmp/opXXXXXX");
  std::string mv = "MV=C:" + dir.string();
  for (char& c : mv) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  Spit(dir / "MHS/MAIL/PUBLIC/NETDIR.TAB", std::string(128, '\0'));
  Spit(dir / "MHS/MAIL/USERS/CLERK1/POSTMAST/MSG1", "SMF-70\r\nSubject: Lunch\r\n\r\nHi\r\n");
  const std::vector<std::string> env = {mv, "USR=CLERK1", "RESIDENT_DIR=" + (dir / "run").string()};
  Result expected = RunProcess(MAILPEEK_EXE, {}, env, dir);
  ASSERT_EQ(expected.code, 1) << expected.out << expected.err;
  int o[2];
  ASSERT_EQ(pipe(o), 0);
  close(o[0]);
  pid_t pid = detail::Spawn(MAILPEEK_EXE, {}, env, dir, -1, o[1], -1);
  close(o[1]);
  EXPECT_EQ(Wait(pid), expected.code);
  EXPECT_NE(expected.out, "") << "the check printed nothing to lose";
  fs::remove_all(dir);
}

// ---------------------------------------------------------------- the first moments

// The host file of the mapping that holds an address of a traced process.
std::string MappingOf(pid_t pid, unsigned long long address) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) != 2) continue;
    if (address < from || address >= to) continue;
    std::size_t slash = line.find('/');
    return slash == std::string::npos ? std::string() : line.substr(slash);
  }
  return std::string();
}

// Runs the program under a tracer and sends it the signal as it enters its
// first system call through the C library other than those that set up
// signals and the C library's own start-up (which reads the stack's limit
// before anything else runs): the first thing the program's own code or a
// library's start-up does once the libraries are loaded. The exit code, or
// 128 + the signal that ended it.
int SignalledAtStart(const std::string& exe, const std::vector<std::string>& env,
                     const fs::path& dir, int sig, std::string* first_call) {
  detail::ExecArrays arrays(exe, {}, env);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execve(exe.c_str(), arrays.argv.data(), arrays.envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
  ptrace(PTRACE_SYSCALL, pid, nullptr, 0);
  bool started = false, sent = false;
  for (;;) {
    if (waitpid(pid, &status, __WALL) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    int deliver = 0;
    if (status >> 16 == PTRACE_EVENT_EXEC) {
      started = true;
    } else if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (started && !sent &&
          ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr != SYS_rt_sigaction &&
          info.entry.nr != SYS_rt_sigprocmask &&
          !(info.entry.nr == SYS_prlimit64 && info.entry.args[1] == RLIMIT_STACK &&
            info.entry.args[2] == 0)) {
        std::string mapping = MappingOf(pid, info.instruction_pointer);
        if (mapping.find("/libc.so") != std::string::npos) {
          *first_call = std::to_string(info.entry.nr);
          kill(pid, sig);
          sent = true;
        }
      }
    } else {
      deliver = WSTOPSIG(status);
    }
    ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
  }
}

TEST(FirstMoments, ASignalAsTheProgramStartsIsTakenThroughItsFatalEnd) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime makes calls of its own before the program's";
#endif
  // MAILPEEK on a tree with new mail: 1 when it runs through.
  fs::path dir = MakeTempDir("/tmp/fmXXXXXX");
  Spit(dir / "MHS/MAIL/PUBLIC/NETDIR.TAB", std::string(128, '\0'));
  Spit(dir / "MHS/MAIL/USERS/CLERK1/POSTMAST/MSG1", "SMF-70\r\nSubject: Lunch\r\n\r\nHi\r\n");
  const std::vector<std::string> env = {"MV=" + dir.string(), "USR=CLERK1",
                                        "RESIDENT_DIR=" + (dir / "run").string()};
  ASSERT_EQ(RunProcess(MAILPEEK_EXE, {}, env, dir).code, 1);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::string call;
    EXPECT_EQ(SignalledAtStart(MAILPEEK_EXE, env, dir, sig, &call), 255)
        << "signalled at system call " << call;
  }
  fs::remove_all(dir);
}

// ---------------------------------------------------------------- a save interrupted

std::string Bytes(const std::vector<mhs::DirectoryRecord>& records) {
  std::string s;
  for (const auto& r : records) s.append(reinterpret_cast<const char*>(r.data()), 128);
  return s;
}

// USERROLL sent SIGTERM at every step of a run that saves: the run ends
// with 255 (at its last step it may already be through), the directory
// file holds the old or the new records whole, and no work file stays.
TEST(InterruptedSave, LeavesTheOldOrTheNewFileWhole) {
  fs::path work = MakeTempDir("/tmp/isXXXXXX");
  fs::path tree = work / "tree";
  fs::path pub = tree / "MHS/MAIL/PUBLIC";
  using mhs::DirectoryRecord;
  DirectoryRecord nick = DirectoryRecord::Nickname("N", "Comment", "X@HOST");
  const std::string old_book = Bytes({DirectoryRecord(), DirectoryRecord::User("A", "Alice", "PW"), nick});
  const std::string new_book =
      Bytes({DirectoryRecord(), DirectoryRecord::User("A", "Alice", "PW"),
             DirectoryRecord::User("NEW", "New One", "pw"), nick});
  const std::vector<KeyStep> keys = {{"Ins=Add", "\x1b[2~new\rNew One\rpw\r\x1b"},
                                     {"Changes?", "y"}};
  const std::vector<std::string> env = {"MV=" + tree.string(), "TERM=xterm", "LANG=C.UTF-8",
                                        "ASAN_OPTIONS=detect_leaks=0"};
  auto reset = [&] {
    fs::remove_all(tree);
    fs::create_directories(tree / "MHS/MAIL/USERS");
    Spit(pub / "NETDIR.TAB", old_book);
  };
  reset();
  SteppedResult whole = RunStepped(USERROLL_EXE, {}, env, work, tree, keys, 0);
  ASSERT_TRUE(whole.started) << whole.problem;
  ASSERT_EQ(whole.code, 0) << whole.err;
  ASSERT_EQ(Slurp(pub / "NETDIR.TAB"), new_book);
  int cut_at = 0;
  for (std::size_t k = 0; k < whole.steps.size(); ++k)
    if (whole.steps[k] == "truncate MHS/MAIL/PUBLIC/NETDIR.TAB") cut_at = static_cast<int>(k) + 1;
  ASSERT_GT(cut_at, 0) << "the tracer never saw the directory file cut";

  for (int k = 1; k <= static_cast<int>(whole.steps.size()); ++k) {
    SCOPED_TRACE("SIGTERM at step " + std::to_string(k) + ": " + whole.steps[k - 1]);
    reset();
    SteppedResult r = RunStepped(USERROLL_EXE, {}, env, work, tree, keys, k, 20, SIGTERM);
    ASSERT_FALSE(r.timed_out) << r.screen;
    // A signal at the run's last step comes after its last DOS call: the
    // run has done everything and ends as it would have.
    if (k < static_cast<int>(whole.steps.size()) || r.code != 0) {
      EXPECT_EQ(r.code, 255);
    }
    std::string book = Slurp(pub / "NETDIR.TAB");
    EXPECT_TRUE(book == old_book || book == new_book) << "the directory file is torn";
    // Once the file is cut the save runs to its end before the interrupt.
    if (k >= cut_at) {
      EXPECT_EQ(book, new_book);
    }
    EXPECT_FALSE(fs::exists(pub / "USERROLL.$$$"));
    EXPECT_FALSE(fs::exists(pub / "USERROLL.TMP"));
  }
  fs::remove_all(work);
}

// WORDSCAN sent SIGTERM at every step of a check that saves a correction:
// the message holds the old or the corrected text whole, no work file
// stays, and the run ends with 255; a signal that came while the message
// was being replaced waits until that is done.
TEST(InterruptedSave, WordscanCopyBackLeavesTheOldOrTheNewMessage) {
  fs::path work = MakeTempDir("/tmp/iwXXXXXX");
  fs::path dir = work / "msg";
  const std::string old_text = "See you tomorow at noon.\r\n";
  const std::string new_text = "See you tomorrow at noon.\r\n";
  // Down (as a terminal in keypad mode sends it) and Enter pick the first
  // suggestion.
  const std::vector<KeyStep> keys = {{"Possible Words", "\x1bOB\r"}, {"Save Changes?", "y"}};
  const std::vector<std::string> env = {"TERM=xterm", "LANG=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"};
  const std::vector<std::string> args = {(dir / "MSG.TXT").string(), dir.string()};
  auto reset = [&] {
    fs::remove_all(dir);
    fs::create_directories(dir);
    Spit(dir / "MSG.TXT", old_text);
    Spit(dir / "WORDSCAN.USR", "");
  };
  reset();
  SteppedResult whole = RunStepped(WORDSCAN_EXE, args, env, work, dir, keys, 0);
  ASSERT_TRUE(whole.started) << whole.problem;
  ASSERT_EQ(whole.code, 0) << whole.err;
  ASSERT_EQ(Slurp(dir / "MSG.TXT"), new_text);
  int replace_from = 0;
  for (std::size_t k = 0; k < whole.steps.size() && !replace_from; ++k)
    if (whole.steps[k].find("MSG.TMP") != std::string::npos) replace_from = static_cast<int>(k) + 1;
  ASSERT_GT(replace_from, 0) << "the tracer never saw the safety copy made";

  for (int k = 1; k <= static_cast<int>(whole.steps.size()); ++k) {
    SCOPED_TRACE("SIGTERM at step " + std::to_string(k) + ": " + whole.steps[k - 1]);
    reset();
    SteppedResult r = RunStepped(WORDSCAN_EXE, args, env, work, dir, keys, k, 20, SIGTERM);
    ASSERT_FALSE(r.timed_out) << r.screen;
    std::string text = Slurp(dir / "MSG.TXT");
    EXPECT_EQ(r.code, 255);
    if (k < replace_from) {
      EXPECT_EQ(text, old_text);
    } else {
      EXPECT_EQ(text, new_text) << "the replacement did not finish";
    }
    EXPECT_FALSE(fs::exists(dir / "MSG.BAK"));
    EXPECT_FALSE(fs::exists(dir / "MSG.TMP"));
  }
  fs::remove_all(work);
}

}  // namespace
}  // namespace e2e
