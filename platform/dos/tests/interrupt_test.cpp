// Interrupts: noted at once, acted on at the layer's next call outside a
// critical step, through the program's break routine.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "dos/host_signals.h"
#include "testing/test_machine.h"
#include "testing/read_until.h"

namespace {

using dos::u16;
using pctest::TestMachine;

// The program's fatal end: says so and ends with 7.
void CatchBreak(Pc& pc) {
  pc.dos.SetBreakRoutine([&pc] {
    pc.dos.Printf("[fatal end]");
    EndProgram(7);
  });
}

int WritesAndClosesDoNotActMain(Pc& pc, int, char**) {
  CatchBreak(pc);
  u16 h = 0;
  pc.dos.Create("C:\\DATA.TXT", 0, &h);
  pc.dos.RaiseBreak();
  u16 written = 0;
  pc.dos.Write(h, "whole", 5, &written);
  pc.dos.Seek(h, 0, dos::kSeekSet, nullptr);
  pc.dos.Close(h);
  pc.dos.Printf("never");  // console output is a DOS call that acts
  return 0;
}

TEST(Interrupt, ActsAtTheNextCallThroughTheBreakRoutine) {
  TestMachine m;
  auto r = m.Run(WritesAndClosesDoNotActMain, {"PROG"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out, "[fatal end]");
  EXPECT_EQ(m.ReadFile("C:\\DATA.TXT"), "whole");
}

int CriticalStepMain(Pc& pc, int, char**) {
  CatchBreak(pc);
  {
    dos::Dos::CriticalStep step(pc.dos);
    pc.dos.RaiseBreak();
    u16 h = 0;
    pc.dos.Create("C:\\NEW.TXT", 0, &h);
    u16 written = 0;
    pc.dos.Write(h, "new", 3, &written);
    pc.dos.Close(h);
    pc.dos.Delete("C:\\OLD.TXT");
    pc.dos.Rename("C:\\NEW.TXT", "C:\\OLD.TXT");
    pc.dos.Printf("step done;");
  }
  pc.dos.Printf("after the step");
  return 0;
}

TEST(Interrupt, WaitsUntilACriticalStepIsOver) {
  TestMachine m;
  m.WriteFile("C:\\OLD.TXT", "old");
  auto r = m.Run(CriticalStepMain, {"PROG"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out, "step done;[fatal end]");
  EXPECT_EQ(m.ReadFile("C:\\OLD.TXT"), "new");
  EXPECT_FALSE(m.Exists("C:\\NEW.TXT"));
}

// The step is the program's last DOS work: the interrupt is acted on as the
// step ends, not lost; a step ended by an error ends the program its own way.
int LastStepMain(Pc& pc, int, char**) {
  CatchBreak(pc);
  {
    dos::Dos::CriticalStep outer(pc.dos);
    {
      dos::Dos::CriticalStep inner(pc.dos);
      pc.dos.RaiseBreak();
      u16 h = 0;
      pc.dos.Create("C:\\NEW.TXT", 0, &h);
      pc.dos.Close(h);
    }
    pc.dos.Delete("C:\\OLD.TXT");  // still inside the outer step
  }
  return 0;
}

int FailedStepMain(Pc& pc, int, char**) {
  CatchBreak(pc);
  dos::Dos::CriticalStep step(pc.dos);
  pc.dos.RaiseBreak();
  EndProgram(3);
}

TEST(Interrupt, IsActedOnAsTheOutermostCriticalStepEnds) {
  TestMachine m;
  m.WriteFile("C:\\OLD.TXT", "old");
  auto r = m.Run(LastStepMain, {"PROG"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out, "[fatal end]");
  EXPECT_TRUE(m.Exists("C:\\NEW.TXT"));
  EXPECT_FALSE(m.Exists("C:\\OLD.TXT"));
  r = m.Run(FailedStepMain, {"PROG"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "");
}

int NoRoutineMain(Pc& pc, int, char**) {
  pc.dos.RaiseBreak();
  pc.dos.Printf("never");
  return 0;
}

int QuietMain(Pc& pc, int, char**) {
  pc.dos.Printf("ran");
  return 0;
}

// Routine that makes DOS calls of its own while a second interrupt comes.
int TwiceMain(Pc& pc, int, char**) {
  int runs = 0;
  pc.dos.SetBreakRoutine([&pc, &runs] {
    ++runs;
    pc.dos.RaiseBreak();
    pc.dos.Printf("[end %d]", runs);
    pc.dos.Delete("C:\\GONE.TXT");
    EndProgram(9);
  });
  pc.dos.RaiseBreak();
  pc.dos.Printf("never");
  return 0;
}

TEST(Interrupt, WithoutARoutineEndsWith255AndNeverRunsTwice) {
  TestMachine m;
  auto r = m.Run(NoRoutineMain, {"PROG"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "");
  m.WriteFile("C:\\GONE.TXT", "x");
  r = m.Run(TwiceMain, {"PROG"});
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.out, "[end 1]");
  EXPECT_FALSE(m.Exists("C:\\GONE.TXT"));
  // The interrupt that came while the routine ran is dropped with it: the
  // next program runs to its end.
  r = m.Run(QuietMain, {"PROG"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "ran");
}

int KeysMain(Pc& pc, int, char**) {
  CatchBreak(pc);
  for (;;) {
    int c = pc.dos.ReadKeyNoEcho();
    if (c < 0) return 0;
    pc.dos.Printf("%c", c);
  }
}

TEST(Interrupt, CtrlCAtAConsoleReadIsTheInterrupt) {
  TestMachine m;
  m.SetKeys("ab\x03" "cd");
  auto r = m.Run(KeysMain, {"PROG"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out, "ab[fatal end]");
}

int HostSignalMain(Pc& pc, int, char**) {
  CatchBreak(pc);
  pc.dos.Printf("start;");
  dos::host::NoteInterrupt(SIGTERM);
  u16 h = 0;
  pc.dos.Open("C:\\MISSING.TXT", dos::kOpenRead, &h);  // an open acts too
  pc.dos.Printf("never");
  return 0;
}

TEST(Interrupt, AHostSignalIsNotedAndTakenOnce) {
  TestMachine m;
  auto r = m.Run(HostSignalMain, {"PROG"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out, "start;[fatal end]");
  EXPECT_EQ(dos::host::PendingInterrupt(), 0);
}

}  // namespace

// ---------------------------------------------------------------- a real terminal

namespace {

std::string ReadUntil(int fd, const std::string& text) { return pctest::ReadUntil(fd, text, 3000); }

int AwaitKeyMain(Pc& pc, int, char**) {
  pc.dos.Printf("ready\n");
  int c = pc.dos.ReadKeyNoEcho();
  pc.dos.Printf("got %d\n", c);
  return 0;
}

// Ctrl-C typed while a key is read in raw mode: the program ends with 255
// and the terminal has its line editing and echo back.
TEST(Interrupt, CtrlCInARawKeyReadGivesTheTerminalBack) {
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto pc = Pc::ForHost("/bin/true", nullptr);
    _exit(RunProgram(*pc, AwaitKeyMain, {"PROG"}));
  }
  std::string seen = ReadUntil(master, "ready");
  usleep(150000);
  struct termios during {};
  tcgetattr(master, &during);
  ASSERT_EQ(write(master, "\x03", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  struct termios after {};
  tcgetattr(master, &after);
  seen += ReadUntil(master, "\n");
  close(master);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the key was not read in raw mode";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
  EXPECT_EQ(seen.find("got"), std::string::npos) << seen;
}

}  // namespace
