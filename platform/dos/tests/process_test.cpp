// The program wrapper, environment, command tail, console, memory arena and
// program execution.
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cstring>

#include "testing/net_test.h"
#include "testing/read_until.h"
#include "testing/test_machine.h"

namespace {

using dos::u16;
using pctest::TestMachine;

int EchoMain(Pc& pc, int argc, char** argv) {
  pc.dos.Printf("%d %s|%s|", argc, argv[0], pc.dos.CommandTail().c_str());
  pc.dos.ErrPrintf("Error %d (%Xh)\n", 2, 2);
  pc.dos.DisplayString("done$ignored");
  return argc == 1 ? 0 : 3;
}

void Deeper(Pc& pc) {
  pc.dos.Printf("before");
  EndProgram(255);
}

void Deep(Pc& pc) { Deeper(pc); }

int EndingMain(Pc& pc, int, char**) {
  u16 h = 0;
  pc.dos.Open("C:\\KEEP.TXT", dos::kOpenRead | dos::kShareDenyAll, &h);
  Deep(pc);
  pc.dos.Printf("after");
  return 0;
}

TEST(Program, RunCapturesOutputAndCode) {
  TestMachine m;
  pctest::RunResult r = m.Run(EchoMain, {"namebind", "JSMITH", "SMITHJ"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "3 C:\\NAMEBIND.EXE|JSMITH SMITHJ|done");
  EXPECT_EQ(r.err, "Error 2 (2h)\n");
  r = m.Run(EchoMain, {"C:\\DOVRANT\\WORDSCAN.EXE"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "1 C:\\DOVRANT\\WORDSCAN.EXE||done");
}

TEST(Program, EndProgramFromAnyDepthClosesHandles) {
  TestMachine m;
  m.WriteFile("C:\\KEEP.TXT", "k");
  pctest::RunResult r = m.Run(EndingMain, {"BOXTRIM"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "before");
  // The deny-all open went with the program.
  u16 h = 0;
  EXPECT_EQ(m.dos().Open("C:\\KEEP.TXT", dos::kOpenRead, &h), 0);
}

int PathMain(Pc& pc, int, char** argv) {
  pc.dos.Printf("%s", argv[0]);
  return 7;
}

// The program's own path names its host file whatever directory holds it: a
// directory whose names DOS can write is named through drive C: (the host's
// root), in upper case; one that DOS cannot name (a blank in a name) becomes
// the root of the last free drive letter.
TEST(Program, OwnPathNamesTheProgramsDirectory) {
  std::string base = "/tmp/DVXXXXXX";
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  std::string dos_base = "C:\\TMP\\" + dos::UpperAscii(base.substr(5));
  struct Case {
    const char* dir;
    std::string expected;
  };
  const Case cases[] = {
      {"BIN", dos_base + "\\BIN\\WORDSCAN.EXE"},
      {"tools", dos_base + "\\TOOLS\\WORDSCAN.EXE"},
      {"with space", "Z:\\WORDSCAN.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::string dir = base + "/" + c.dir;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string exe = dir + "/wordscan";
    std::FILE* f = std::fopen(exe.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    char* no_env[] = {nullptr};
    std::unique_ptr<Pc> pc = Pc::ForHost(exe.c_str(), no_env);
    EXPECT_EQ(pc->program_path, c.expected);
    // The path, less the extension that the host file lacks, leads back to
    // the program's file.
    std::string host;
    ASSERT_EQ(pc->dos.Resolve(c.expected.substr(0, c.expected.size() - 4).c_str(), &host), 0);
    EXPECT_EQ(host, exe);
  }
  std::filesystem::remove_all(base);
}

// HostMain passes that path as argv[0], with the program's own name, and
// builds the host machine.
TEST(Program, HostMainGivesTheDosProgramPath) {
  char exe[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string dir = exe;
  dir.resize(dir.find_last_of('/'));
  char* no_env[] = {nullptr};
  const std::string own = Pc::ForHost(exe, no_env)->program_path;
  ASSERT_EQ(own.substr(own.rfind('\\')), "\\PLATFORM_DOS_TESTS.EXE");
  const std::string dos_dir = own.substr(0, own.rfind('\\') + 1);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  int saved = dup(1);
  dup2(out[1], 1);
  char arg0[] = "wordscan";
  char* argv[] = {arg0, nullptr};
  char* envp[] = {nullptr};
  int code = HostMain(PathMain, "wordscan", 1, argv, envp);
  dup2(saved, 1);
  close(out[1]);
  char buf[PATH_MAX] = {};
  ssize_t n = read(out[0], buf, sizeof buf - 1);
  close(out[0]);
  close(saved);
  EXPECT_EQ(code, 7);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), dos_dir + "WORDSCAN.EXE");

  // The host machine: C: is the host root and its directory the working one.
  // Its environment is the host's, less what DOS cannot hold.
  char e1[] = "MV=", e2[] = "DVMBOX=", e3[] = "=C:=C:\\", e4[] = "USR=JSMITH", e5[] = "NOVALUE";
  char* host_env[] = {e1, e2, e3, e4, e5, nullptr};
  std::unique_ptr<Pc> host = Pc::ForHost(exe, host_env);
  const std::vector<char>& block = host->dos.EnvironmentBlock();
  EXPECT_EQ(std::string(block.begin(), block.end()), std::string("USR=JSMITH\0\0", 12));
  EXPECT_EQ(host->dos.GetEnv("MV"), nullptr);
  EXPECT_EQ(host->program_path, own);
  std::string path;
  ASSERT_EQ(host->dos.Resolve(dos_dir.substr(0, dos_dir.size() - 1).c_str(), &path), 0);
  EXPECT_EQ(path, dir);
  char cwd[PATH_MAX];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(host->dos.Resolve("FILE.TXT", &path), 0);
  EXPECT_EQ(path, std::string(cwd) + "/FILE.TXT");
  EXPECT_EQ(host->dos.CurrentDrive(), 2);
  EXPECT_FALSE(host->dos.HasArena());
}

TEST(Environment, BlockTailMachineNameAndCase) {
  TestMachine m;
  std::vector<char> empty = m.dos().EnvironmentBlock();
  EXPECT_EQ(std::string(empty.begin(), empty.end()), std::string("\0\0", 2));
  m.SetEnv("COMSPEC", "C:\\COMMAND.COM");
  m.SetEnv("MV", "C:\\MHS");
  m.SetEnv("mv", "lower");
  m.SetEnv("MV", "C:\\MHS2");
  // DOS has no variable without a value: DVMBOX= is not in the block, and
  // a program reading it finds it unset.
  m.SetEnv("DVMBOX", "");
  const std::vector<char>& b = m.dos().EnvironmentBlock();
  const char kBlock[] = "COMSPEC=C:\\COMMAND.COM\0MV=C:\\MHS2\0mv=lower\0";  // + the final NUL
  EXPECT_EQ(std::string(b.begin(), b.end()), std::string(kBlock, sizeof kBlock));
  EXPECT_STREQ(m.dos().GetEnv("MV"), "C:\\MHS2");
  EXPECT_STREQ(m.dos().GetEnv("mv"), "lower");
  EXPECT_EQ(m.dos().GetEnv("M"), nullptr);
  EXPECT_EQ(m.dos().GetEnv("MVX"), nullptr);
  EXPECT_EQ(m.dos().GetEnv("DVMBOX"), nullptr);
  m.UnsetEnv("MV");
  EXPECT_EQ(m.dos().GetEnv("MV"), nullptr);

  EXPECT_EQ(m.dos().MachineName(), "STATION1       ");
  m.dos().SetMachineName("A-VERY-LONG-WORKSTATION-NAME");
  EXPECT_EQ(m.dos().MachineName(), "A-VERY-LONG-WOR");
  m.dos().SetMachineName("");
  EXPECT_EQ(m.dos().MachineName(), "");

  char text[] = "jsmith-\x81z{";
  m.dos().UpperCase(text);
  EXPECT_STREQ(text, "JSMITH-\x81Z{");
}

TEST(Console, KeysAndIdle) {
  TestMachine m;
  m.SetKeys(std::string("y\0\x48", 3));
  EXPECT_TRUE(m.dos().KeyReady());
  EXPECT_EQ(m.dos().ReadKeyNoEcho(), 'y');
  EXPECT_EQ(m.dos().ReadKeyNoEcho(), 0);
  EXPECT_EQ(m.dos().ReadKeyNoEcho(), 0x48);
  EXPECT_FALSE(m.dos().KeyReady());
  EXPECT_EQ(m.dos().ReadKeyNoEcho(), -1);
  int idles = 0;
  m.dos().SetIdleHook([&] { ++idles; });
  m.dos().Idle();
  m.dos().Idle();
  EXPECT_EQ(idles, 2);
  dos::u8 status = 0;
  m.SetKeys("k");
  EXPECT_EQ(m.dos().IoctlInputStatus(0, &status), 0);
  EXPECT_EQ(status, 0xFF);
}

TEST(Arena, ResizeAnswersTheLargestSize) {
  TestMachine m;
  // COMMAND.COM (PSP 0x0100) with its environment, the program, free space.
  std::vector<u16> seg = m.BuildArena(0x00FF, {{0x0100, 0x40}, {0x0100, 0x10}, {0x0200, 0x30},
                                               {0x0000, 0x20}, {0x0300, 0x50}});
  ASSERT_EQ(seg.size(), 5u);
  EXPECT_EQ(seg[0], 0x0100);
  EXPECT_EQ(seg[1], 0x0141);
  dos::Memory& mem = m.dos().Mem();
  EXPECT_EQ(mem.Byte(seg[1] - 1, 0), 'M');
  EXPECT_EQ(mem.Byte(seg[4] - 1, 0), 'Z');
  u16 largest = 0;
  // The environment block cannot grow: the next block is in use.
  EXPECT_EQ(m.dos().ResizeBlock(seg[1], 0x8000, &largest), dos::kErrInsufficientMemory);
  EXPECT_EQ(largest, 0x10);
  // The program's block can take the free block behind it.
  EXPECT_EQ(m.dos().ResizeBlock(seg[2], 0x8000, &largest), dos::kErrInsufficientMemory);
  EXPECT_EQ(largest, 0x30 + 1 + 0x20);
  EXPECT_EQ(m.dos().ResizeBlock(seg[2], 0x40, &largest), 0);
  EXPECT_EQ(mem.Word(seg[2] - 1, 3), 0x40);
  u16 rest = static_cast<u16>(seg[2] + 0x40);
  EXPECT_EQ(mem.Byte(rest, 0), 'M');
  EXPECT_EQ(mem.Word(rest, 1), 0);
  EXPECT_EQ(mem.Word(rest, 3), 0x51 - 0x40 - 1);
  EXPECT_EQ(static_cast<u16>(rest + mem.Word(rest, 3) + 1), seg[4] - 1);  // chain intact
  EXPECT_EQ(m.dos().ResizeBlock(0x5000, 1, &largest), dos::kErrInvalidBlock);

  TestMachine bare;
  EXPECT_EQ(bare.dos().ResizeBlock(0x1000, 1, &largest), dos::kErrMemoryBlocksDestroyed);
  bare.dos().SetPsp(0x2345);
  EXPECT_EQ(bare.dos().Psp(), 0x2345);
  EXPECT_NE(bare.dos().OwnPsp(), 0x2345);
  // Segment arithmetic wraps at 1 MiB as on the 8086.
  bare.dos().Mem().SetByte(0xFFFF, 0x10, 0xAB);
  EXPECT_EQ(bare.dos().Mem().Byte(0, 0), 0xAB);
}

int ExecMain(Pc& pc, int, char** argv) {
  u16 e = pc.dos.Exec(argv[1], argv[2]);
  pc.dos.Printf("Error executing %s: %d\n", argv[1], e);
  return 255;
}

TEST(Exec, PathSearchBatchFilesAndFailures) {
  TestMachine m;
  m.WriteFile("C:\\UTIL\\menu.bat", "");
  m.WriteFile("C:\\BIN\\editor", "");  // a host executable
  m.WriteFile("C:\\DOS\\COMMAND.COM", "");
  m.WriteFile("C:\\EDITOR.EXE", "");  // the current directory is not searched
  m.SetEnv("PATH", "C:\\DOS;C:\\BIN");
  m.SetEnv("COMSPEC", "C:\\DOS\\COMMAND.COM");

  pctest::RunResult r = m.Run(ExecMain, {"TOOLMENU", "EDITOR.EXE", "a  b"});
  EXPECT_EQ(r.code, 0);  // replaced: the caller ran no further
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(m.Execs().size(), 1u);
  EXPECT_EQ(m.Execs()[0].host_program, m.HostPath("C:\\BIN\\editor"));
  EXPECT_EQ(m.Execs()[0].args, (std::vector<std::string>{"EDITOR.EXE", "a", "b"}));

  r = m.Run(ExecMain, {"TOOLMENU", "C:\\UTIL\\MENU.BAT", "x"});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(m.Execs().size(), 2u);
  EXPECT_EQ(m.Execs()[1].host_program, m.HostPath("C:\\DOS\\COMMAND.COM"));
  EXPECT_EQ(m.Execs()[1].args,
            (std::vector<std::string>{"C:\\DOS\\COMMAND.COM", "/C", "C:\\UTIL\\MENU.BAT", "x"}));

  // Along PATH: the interpreter is given the batch file that was found, not
  // a name it would look for in the current directory first.
  m.WriteFile("C:\\MENU.BAT", "");
  m.SetEnv("PATH", "C:\\DOS;C:\\UTIL");
  r = m.Run(ExecMain, {"TOOLMENU", "MENU", "x"});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(m.Execs().size(), 3u);
  EXPECT_EQ(m.Execs()[2].args,
            (std::vector<std::string>{"C:\\DOS\\COMMAND.COM", "/C", "C:\\UTIL\\MENU.BAT", "x"}));
  m.SetEnv("PATH", "C:\\DOS;C:\\BIN");

  r = m.Run(ExecMain, {"TOOLMENU", "NOSUCH", ""});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "Error executing NOSUCH: 2\n");
  // The interpreter named by COMSPEC is not there.
  m.SetEnv("COMSPEC", "C:\\DOS\\GONE.COM");
  r = m.Run(ExecMain, {"TOOLMENU", "C:\\UTIL\\MENU.BAT", ""});
  EXPECT_EQ(r.out, "Error executing C:\\UTIL\\MENU.BAT: 2\n");
  m.SetEnv("COMSPEC", "C:\\DOS\\COMMAND.COM");

  // The command tail holds 126 characters at most; a longer one is refused
  // before anything runs. For a batch file "/C " and its name count too.
  std::size_t execs = m.Execs().size();
  r = m.Run(ExecMain, {"TOOLMENU", "EDITOR.EXE", std::string(126, 'a')});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(m.Execs().size(), execs + 1);
  EXPECT_EQ(m.Execs().back().args.at(1), std::string(126, 'a'));
  r = m.Run(ExecMain, {"TOOLMENU", "EDITOR.EXE", std::string(127, 'a')});
  EXPECT_EQ(r.out, "Error executing EDITOR.EXE: 10\n");
  std::string batch = "C:\\UTIL\\MENU.BAT";  // "/C " + 16 + " " leaves 106
  r = m.Run(ExecMain, {"TOOLMENU", batch, std::string(106, 'b')});
  EXPECT_EQ(r.code, 0);
  r = m.Run(ExecMain, {"TOOLMENU", batch, std::string(107, 'b')});
  EXPECT_EQ(r.out, "Error executing C:\\UTIL\\MENU.BAT: 10\n");
  EXPECT_EQ(m.Execs().size(), execs + 2);
  m.UnsetEnv("COMSPEC");

  m.SetExecResult(dos::kErrInsufficientMemory);
  r = m.Run(ExecMain, {"TOOLMENU", "COMMAND", ""});
  EXPECT_EQ(r.out, "Error executing COMMAND: 8\n");
  EXPECT_EQ(m.Execs().size(), 6u);
}

TEST(Exec, CommandTailSplitAsTheDosStartUpCodeSplitsIt) {
  struct Case {
    const char* tail;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a  b\tc ", {"a", "b", "c"}},
      {"\"quoted arg\" x", {"quoted arg", "x"}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"\" end", {"", "end"}},
      {"\"open to the end", {"open to the end"}},
      {"a\\\"b", {"a\"b"}},             // \"  : a quote as it is
      {"a\\\\\"b c\"", {"a\\b c"}},     // \\" : one backslash, the quote groups
      {"a\\\\\\\"b", {"a\\\"b"}},       // \\\" : one backslash and a quote
      {"C:\\DIR\\ \\\\srv\\vol", {"C:\\DIR\\", "\\\\srv\\vol"}},  // no quote: kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::SplitCommandTail(c.tail), c.args) << c.tail;
  }

  // What Exec hands a program.
  TestMachine m;
  m.WriteFile("C:\\BIN\\EDITOR.EXE", "");
  pctest::RunResult r = m.Run(ExecMain, {"TOOLMENU", "C:\\BIN\\EDITOR.EXE", "\"my file\"  -x"});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(m.Execs().size(), 1u);
  EXPECT_EQ(m.Execs()[0].args, (std::vector<std::string>{"C:\\BIN\\EDITOR.EXE", "my file", "-x"}));
}

// A PATH is DOS's when it has ';' or '\', else the host's: ':' between host
// directories, however short the first one.
TEST(Exec, HostAndDosPathForms) {
  TestMachine m;
  m.WriteFile("C:\\BIN\\editor", "");
  const std::string bin = m.HostPath("C:\\BIN");
  const std::string editor = m.HostPath("C:\\BIN\\editor");
  struct Case {
    std::string path;
    u16 error;
  };
  const Case cases[] = {
      {"C:\\DOS;C:\\BIN", 0},
      {"C:\\BIN", 0},               // one DOS entry
      {"C:\\DOS;;C:\\BIN;", 0},     // empty entries are passed over
      {".:" + bin, 0},              // the host's, starting with a one-character entry
      {"a:" + bin, 0},
      {bin + ":/nowhere", 0},
      {"/nowhere:" + m.Root(), dos::kErrFileNotFound},  // no entry holds it
      {"C:\\DOS", dos::kErrFileNotFound},
  };
  for (const Case& c : cases) {
    m.SetEnv("PATH", c.path);
    std::string host, dos_name;
    EXPECT_EQ(m.dos().FindProgram("EDITOR", &host, &dos_name), c.error) << c.path;
    if (c.error) continue;
    EXPECT_EQ(host.substr(host.rfind('/')), "/editor") << c.path;
    EXPECT_EQ(std::filesystem::equivalent(host, editor), true) << c.path;
  }
  // A program found in a host directory is also named in DOS form where a
  // drive reaches it.
  m.SetEnv("PATH", "a:" + bin);
  std::string host, dos_name;
  ASSERT_EQ(m.dos().FindProgram("editor.exe", &host, &dos_name), 0);
  EXPECT_EQ(host, editor);
  EXPECT_EQ(dos_name, "C:\\BIN\\EDITOR");
}

// A batch file runs through the command interpreter: a DOS interpreter
// (a .COM or .EXE) with /C, a host shell with the batch file's host file.
TEST(Exec, BatchFilesThroughAHostShell) {
  TestMachine m;
  m.WriteFile("C:\\UTIL\\job.bat", "");
  m.WriteFile("C:\\BIN\\MYSH", "");
  const std::string job = m.HostPath("C:\\UTIL\\job.bat");
  struct Case {
    const char* comspec;  // nullptr: unset
    std::string host_program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {nullptr, "/bin/sh", {"/bin/sh", job, "one", "two words"}},
      {"/bin/sh", "/bin/sh", {"/bin/sh", job, "one", "two words"}},
      {"C:\\BIN\\MYSH", m.HostPath("C:\\BIN\\MYSH"), {"C:\\BIN\\MYSH", job, "one", "two words"}},
  };
  for (const Case& c : cases) {
    if (c.comspec) {
      m.SetEnv("COMSPEC", c.comspec);
    } else {
      m.UnsetEnv("COMSPEC");
    }
    std::size_t before = m.Execs().size();
    pctest::RunResult r = m.Run(ExecMain, {"TOOLMENU", "C:\\UTIL\\JOB.BAT", "one \"two words\""});
    EXPECT_EQ(r.code, 0) << r.out;
    ASSERT_EQ(m.Execs().size(), before + 1);
    EXPECT_EQ(m.Execs().back().host_program, c.host_program);
    EXPECT_EQ(m.Execs().back().args, c.args);
  }
  // A host shell that is not there.
  m.SetEnv("COMSPEC", "/nonexistent/sh");
  pctest::RunResult r = m.Run(ExecMain, {"TOOLMENU", "C:\\UTIL\\JOB.BAT", ""});
  EXPECT_EQ(r.out, "Error executing C:\\UTIL\\JOB.BAT: 2\n");
}

// Runs Exec in a child process whose drive C: is the directory of the
// program, and gives what the program wrote and how the child ended.
std::string ExecInChild(const std::string& program, const std::string& tail,
                        const std::vector<std::string>& env) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    dos::Dos d;
    dos::Drive c;
    c.kind = dos::Drive::kLocal;
    c.host_root = program.substr(0, program.rfind('/'));
    d.SetDrive(2, c);
    d.SelectDrive(2);
    d.SetEnvironment(env);
    std::string name = "C:\\" + program.substr(program.rfind('/') + 1);
    u16 e = d.Exec(name.c_str(), tail.c_str());
    _exit(100 + e);
  }
  close(out[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text + "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

TEST(Exec, OwnProgramsGetTheTailAsItWas) {
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  TestMachine m;
  m.WriteFile("C:\\SHOWARGS",
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
              "echo\necho \"variable=${DOVRANT_COMMAND_TAIL-unset}\"\n");
  m.WriteFile("C:\\NOTELF", "just text");
  const std::string script = m.HostPath("C:\\SHOWARGS");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);

  EXPECT_TRUE(dos::IsOwnProgram(SHOW_TAIL));
  EXPECT_TRUE(dos::IsOwnProgram(self));
  EXPECT_FALSE(dos::IsOwnProgram("/bin/sh"));
  EXPECT_FALSE(dos::IsOwnProgram(script));
  EXPECT_FALSE(dos::IsOwnProgram(m.HostPath("C:\\NOTELF")));
  EXPECT_FALSE(dos::IsOwnProgram(m.HostPath("C:\\GONE")));

  const std::string tail = "\"quoted arg\"  x\t a\\\"b";
  // A host program gets the arguments split, and no variable.
  EXPECT_EQ(ExecInChild(script, tail, {"PATH=/usr/bin:/bin"}),
            "[quoted arg][x][a\"b]\nvariable=unset\nexit 0");
  // One of ours gets the same arguments and the tail itself, which does
  // not stay in its environment.
  EXPECT_EQ(ExecInChild(SHOW_TAIL, tail, {"PATH=/usr/bin:/bin"}),
            "[quoted arg][x][a\"b]\ntail=<" + tail + ">\nvariable=gone\nexit 0");
  EXPECT_EQ(ExecInChild(SHOW_TAIL, "", {}), "\ntail=<>\nvariable=gone\nexit 0");
  // A tail variable already in the environment goes no further.
  EXPECT_EQ(ExecInChild(script, "", {"DOVRANT_COMMAND_TAIL=stale"}), "\nvariable=unset\nexit 0");
  EXPECT_EQ(ExecInChild(SHOW_TAIL, "a  b", {"DOVRANT_COMMAND_TAIL=stale"}),
            "[a][b]\ntail=<a  b>\nvariable=gone\nexit 0");
  // Started from a host shell with a tail that does not give its
  // arguments, a program joins its arguments instead.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    char a0[] = "show_tail", a1[] = "one", a2[] = "two";
    char* argv[] = {a0, a1, a2, nullptr};
    char e0[] = "DOVRANT_COMMAND_TAIL=x  \"y z\"";
    char* envp[] = {e0, nullptr};
    execve(SHOW_TAIL, argv, envp);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(text, "[one][two]\ntail=<one two>\nvariable=gone\n");
}

// A station whose C: is a directory of its own, which does not hold the
// program: the program's own path still names its host file.
class OwnPathAtStation : public pctest::NetTest {
 protected:
  OwnPathAtStation() : NetTest("ownpath") {}
  std::string Description() const override {
    return "station LAPTOP shell off\n  drive C: local @/laptop\n"
           "station DESK shell off\n  drive C: local @/laptop\n  drive Z: local @/z\n";
  }
};

TEST_F(OwnPathAtStation, NamesTheProgramsHostFile) {
  std::filesystem::create_directories(dir_ + "/laptop");
  std::filesystem::create_directories(dir_ + "/z");
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string exe = self;
  struct Case {
    const char* station;
    const char* path;  // the letter taken is the last one free
  };
  for (const Case& c : {Case{"LAPTOP", "Z:\\PLATFORM_DOS_TESTS.EXE"},
                        Case{"DESK", "Y:\\PLATFORM_DOS_TESTS.EXE"}}) {
    SCOPED_TRACE(c.station);
    std::string netsim = "NETSIM=" + StorePath(), station = std::string("NETSIM_STATION=") + c.station;
    char* envp[] = {netsim.data(), station.data(), nullptr};
    std::unique_ptr<Pc> pc = Pc::ForHost(self, envp);
    std::string host;
    ASSERT_EQ(pc->dos.Resolve("C:\\", &host), 0);
    EXPECT_EQ(host, dir_ + "/laptop");
    EXPECT_EQ(pc->program_path, c.path);
    std::string found, dos_name;
    ASSERT_EQ(pc->dos.FindProgram(pc->program_path, &found, &dos_name), 0);
    EXPECT_TRUE(std::filesystem::equivalent(found, exe));
  }
}

}  // namespace

namespace {

// Reads from the pty master until the text is seen or a second passes.
std::string ReadUntil(int fd, const std::string& text) { return pctest::ReadUntil(fd, text, 1000); }

TEST(Console, HostKeysInARealTerminal) {
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto keys = dos::HostKeySource();
    std::printf("ready1\n");
    std::fflush(stdout);
    int a = keys->ReadChar();
    std::printf("ready2\n");
    std::fflush(stdout);
    int b = keys->ReadChar();
    int c = keys->ReadChar();
    std::printf("got:%02X %02X %02X\n", a, b, c);
    std::fflush(stdout);
    _exit(0);
  }
  ReadUntil(master, "ready1");
  usleep(100000);
  ASSERT_EQ(write(master, "q", 1), 1);  // no Enter needed, and no echo
  std::string between = ReadUntil(master, "ready2");
  usleep(100000);
  ASSERT_EQ(write(master, "\x1b[A", 3), 3);  // cursor up
  std::string result = ReadUntil(master, "\n");
  result += ReadUntil(master, "48");
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  EXPECT_EQ(between.find('q'), std::string::npos) << between;
  EXPECT_NE(result.find("got:71 00 48"), std::string::npos) << result;
}

}  // namespace
