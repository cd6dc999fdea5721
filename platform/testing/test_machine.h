// The test machine: a Pc for in-process tests.
//
//   TestMachine m;                        // drive C: in a fresh temporary directory
//   m.WriteFile("C:\\MHS\\NETDIR.TAB", bytes);   // parents are made as needed
//   m.SetEnv("MV", "C:\\MHS");            // rebuilds the environment block
//   m.SetKeys("Y");                       // console keys (DOS 08h), then end of input
//   RunResult r = m.Run(NamebindMain, {"NAMEBIND", "JSMITH", "SMITHJ"});
//   EXPECT_EQ(r.code, 0);  EXPECT_EQ(r.err, "...");   // bytes, as written
//
// What the machine is:
//  - Drives: C: (and every letter of Options::drives) is a local drive whose
//    root is the directory Root()/<letter> ("/tmp/pctest-XXXXXX/C"). The
//    current drive is the first letter, at its root. The temporary
//    directory is removed when the machine goes, unless Options::root
//    borrowed another machine's directory (a second process on the same
//    disk: TestMachine other(TestMachine::SameDisk(m))).
//  - Clock: fixed at 1994-06-15 10:30:00 (SetClock changes it).
//  - Environment: empty; SetEnv / UnsetEnv keep the order of first setting.
//  - Machine name "STATION1" (DOS gives it blank-padded to 15 characters).
//  - Console: standard output and error are captured per Run; console keys
//    come from SetKeys (-1 once they run out).
//  - Exec: never replaces the test. Each call is recorded in Execs() and
//    answers ExecResult (0: the program counts as replaced, so the running
//    main ends there with code 0; any other value is the DOS error Exec
//    returns).
//  - Memory: no arena until BuildArena is called.
//  - The NetWare shell and the window kit attach when the machine is built
//    (they read their settings, such as NETSIM, from the environment at
//    that moment): pass Options::env for settings they need, or call
//    Reattach() after SetEnv.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc.h"

namespace pctest {

struct RunResult {
  int code = 0;
  std::string out;  // standard output, bytes as written
  std::string err;  // standard error
};

struct ExecCall {
  std::string host_program;
  std::vector<std::string> args;  // argv[0] first
};

// One block of a simulated memory arena (see BuildArena).
struct ArenaBlock {
  dos::u16 owner = 0;       // PSP segment of the owner; 0 = free
  dos::u16 paragraphs = 0;  // size without the header
};

class TestMachine {
 public:
  struct Options {
    std::string drives = "C";  // local drive letters; the first is current
    std::vector<std::pair<std::string, std::string>> env;  // set before attaching
    std::string root;  // borrow this directory instead of making one
  };

  TestMachine();
  explicit TestMachine(Options options);
  explicit TestMachine(const std::string& drives);  // TestMachine m("CF")
  // Options for a second process whose drives are the same directories.
  static Options SameDisk(const TestMachine& other);
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  Pc& pc() { return *pc_; }
  dos::Dos& dos() { return pc_->dos; }
  const std::string& Root() const { return root_; }

  // Maps one more letter to Root()/<letter>.
  void MapDrive(char letter);

  // Host path of "X:\\DIR\\FILE" (components matched without regard to
  // case, as the layer matches them); a path starting with '/' is a host
  // path already.
  std::string HostPath(const std::string& path) const;
  void WriteFile(const std::string& path, const std::string& bytes);  // makes parents
  std::string ReadFile(const std::string& path) const;                // "" if missing
  bool Exists(const std::string& path) const;
  void MakeDir(const std::string& path);  // with parents

  void SetEnv(const std::string& name, const std::string& value);
  void UnsetEnv(const std::string& name);
  void SetClock(dos::DateTime when) { pc_->dos.SetClock(when); }
  void SetKeys(const std::string& keys);
  // Rebuilds the NetWare shell and the window kit from the current settings.
  void Reattach();

  // Runs a program main: args[0] is the program name ("WORDSCAN") or its
  // DOS path ("C:\\DOVRANT\\WORDSCAN.EXE"); a bare name becomes
  // "C:\\<NAME>.EXE". The program sees that path as argv[0].
  RunResult Run(ProgramMain main_routine, const std::vector<std::string>& args);

  const std::vector<ExecCall>& Execs() const { return execs_; }
  void SetExecResult(dos::u16 code) { exec_result_ = code; }

  // Writes a chain of memory control blocks from segment first_mcb: one
  // block per entry, 'M' headers and 'Z' on the last. Returns the data
  // segment of each block (its header segment + 1). Marks the arena present.
  std::vector<dos::u16> BuildArena(dos::u16 first_mcb, const std::vector<ArenaBlock>& blocks);

 private:
  class Capture;
  class Keys;
  void RebuildEnvironment();

  std::string root_;
  bool own_root_ = false;
  std::unique_ptr<Pc> pc_;
  std::shared_ptr<Capture> out_, err_;
  std::shared_ptr<Keys> keys_;
  std::vector<std::pair<std::string, std::string>> env_;
  std::vector<ExecCall> execs_;
  dos::u16 exec_result_ = 0;
};

}  // namespace pctest
