// MAILPEEK as a process on the host: its verdicts and exit codes, and a
// stand-in resident mail program in a process of its own, which MAILPEEK
// wakes and hands a lock slot (or, on NetWare, two semaphores) that stay
// held after MAILPEEK has ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"

#include "bios/host_resident.h"
#include "dos/dos.h"
#include "mailbox_index.h"
#include "netware/lan.h"
#include "netware/setup.h"
#include "process.h"
#include "stepped_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kBanner = "MAILPEEK v3.24\r\nDovrant! New Mail Checker\r\n\r\n";
const std::string kProgress = "Checking for New Dovrant!/MHS Electronic Mail...\r";
const std::string kBlank = std::string(50, ' ') + "\r";

using e2e::Result;
using e2e::Slurp;
using e2e::Spit;

// Whether another open of the file would find the byte locked.
bool Locked(const fs::path& file, off_t offset) {
  return dos::HostRangeLocked(file.string(), static_cast<dos::u32>(offset), 1);
}

class MailpeekProcess : public ::testing::Test {
 protected:
  MailpeekProcess() {
    root_ = e2e::MakeTempDir("/tmp/mpXXXXXX");
    dos_root_ = "C:" + root_.string();
    for (char& c : dos_root_) {
      if (c == '/') c = '\\';
    }
    run_dir_ = root_ / "run";
    Spit(root_ / "MHS/MAIL/PUBLIC/NETDIR.TAB", std::string(128, '\0'));
    fs::create_directories(root_ / "MHS/MAIL/USERS/CLERK1/POSTMAST");
  }
  ~MailpeekProcess() override {
    StopResident();
    fs::remove_all(root_);
  }

  std::vector<std::string> LocalEnv() const {
    return {"MV=" + dos_root_, "USR=CLERK1", "RESIDENT_DIR=" + run_dir_.string()};
  }
  void NewMail(const fs::path& tree) {
    Spit(tree / "MHS/MAIL/USERS/CLERK1/POSTMAST/MSG1", "SMF-70\r\nSubject: Lunch\r\n\r\nHi\r\n");
  }

  Result Run(const std::vector<std::string>& env, const std::vector<std::string>& args = {}) {
    return e2e::RunProcess(MAILPEEK_EXE, args, env, root_);
  }

  void StartResident(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--dir", run_dir_.string(), "--log", (root_ / "calls").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    resident_ = e2e::StartProcess(STAND_IN_EXE, args, {}, root_, root_ / "resident.out",
                                  root_ / "resident.err");
    ASSERT_GT(resident_, 0);
    for (int i = 0; i < 200 && !fs::exists(run_dir_ / "DOVMAIL"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(run_dir_ / "DOVMAIL")) << Slurp(root_ / "resident.err");
  }
  void StopResident() {
    if (resident_ <= 0) return;
    kill(resident_, SIGTERM);
    waitpid(resident_, nullptr, 0);
    resident_ = 0;
  }

  // What the resident's data segment holds now, as a caller sees it.
  struct Seen {
    bool answered = false;
    int flag = -1;
    dos::u16 lock_handle = 0;
    dos::u16 area[4] = {};
  };
  Seen Look() {
    dos::Dos d;
    bios::HostResidents client(d, run_dir_.string());
    bios::Regs regs;
    regs.ax = 0xB0B1;
    Seen seen;
    seen.answered = client.Answer(regs, "DOVMAIL");
    if (!seen.answered) return seen;
    seen.flag = d.Mem().Byte(regs.ds, regs.bx);
    seen.lock_handle = d.Mem().Word(regs.ds, 0);
    for (int i = 0; i < 4; ++i) {
      seen.area[i] = d.Mem().Word(regs.ds, static_cast<dos::u16>(0x20 + 2 * i));
    }
    return seen;
  }

  fs::path root_;
  std::string dos_root_;
  fs::path run_dir_;
  pid_t resident_ = 0;
};

TEST_F(MailpeekProcess, VerdictsAndExitCodes) {
  Result none = Run(LocalEnv());
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out,
            kBanner + kProgress + kBlank + kBlank + "Dovrant!/MHS:  No New Electronic Mail\r\n");
  EXPECT_EQ(none.err, "");
  NewMail(root_);
  Result some = Run(LocalEnv());
  EXPECT_EQ(some.code, 1);
  EXPECT_EQ(some.out, kBanner + kProgress + kBlank +
                          "Dovrant!/MHS:  You Have New Electronic Mail Waiting\r\n");
  EXPECT_EQ(Run(LocalEnv(), {"/Q"}).out, "");
  Result lost = Run({"USR=CLERK1"});
  EXPECT_EQ(lost.code, 255);
  EXPECT_EQ(lost.out,
            "Dovrant!/MHS cannot locate MHS.\r\nPlease SET the MV environmental variable.\r\n\a");
}

// MAILPEEK runs at every login: a run with no mail waiting sets no kernel
// watch on any directory (neither on its own directories nor on those it
// passes through), since taking watches down as a process ends costs more
// than such a run.
TEST_F(MailpeekProcess, ARunWithNoMailWaitingWatchesNoDirectory) {
  // The leak check cannot run under the tracer.
  std::vector<std::string> env = LocalEnv();
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  e2e::SteppedResult r = e2e::RunStepped(MAILPEEK_EXE, {}, env, root_, root_, {}, 0);
  ASSERT_TRUE(r.started) << r.problem;
  EXPECT_EQ(r.code, 0) << r.screen;
  EXPECT_NE(r.screen.find("No New Electronic Mail"), std::string::npos) << r.screen;
  EXPECT_EQ(r.calls[SYS_inotify_init1], 0);
  EXPECT_EQ(r.calls[SYS_inotify_add_watch], 0);
}

TEST_F(MailpeekProcess, WakesAResidentAndLeavesItALockSlot) {
  StartResident();
  NewMail(root_);
  Result r = Run(LocalEnv());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, kBanner + kProgress + kBlank);
  EXPECT_EQ(Slurp(root_ / "calls"), "DOVMAIL\nDOVMAIL\nDOVMAILCLERK1\n");

  // MAILPEEK has ended; the resident holds byte 0 of the lock file.
  fs::path lock_file = root_ / "MHS/MAIL/PUBLIC/DOVRANT.LCK";
  EXPECT_EQ(fs::file_size(lock_file), 2048u);
  EXPECT_TRUE(Locked(lock_file, 0));
  EXPECT_FALSE(Locked(lock_file, 1));
  Seen seen = Look();
  ASSERT_TRUE(seen.answered);
  EXPECT_EQ(seen.flag, 1);
  EXPECT_NE(seen.lock_handle, 0xFFFF);

  // The next run finds the resident's handle still open and takes nothing.
  fs::remove(root_ / "MHS/MAIL/USERS/CLERK1/POSTMAST/MSG1");
  EXPECT_EQ(Run(LocalEnv(), {"/Q"}).code, 0);
  EXPECT_TRUE(Locked(lock_file, 0));
  EXPECT_FALSE(Locked(lock_file, 1));
  EXPECT_EQ(Look().lock_handle, seen.lock_handle);

  // The slot goes with the resident.
  StopResident();
  EXPECT_FALSE(Locked(lock_file, 0));
}

TEST_F(MailpeekProcess, OnNetWareTheResidentKeepsTwoSemaphores) {
  const std::string lan = R"(
server FS1
  volume SYS @/fs1
  user PAYROLL id 1A2B
station WS1
  login FS1 PAYROLL
  drive F: FS1/SYS:
)";
  std::string text = lan;
  text.replace(text.find('@'), 1, root_.string());
  std::string error;
  auto store = netware::Lan::Open((root_ / "lan.db").string(), true, &error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(netware::LoadDescription(*store, text, "lan", root_.string(), &error)) << error;
  Spit(root_ / "fs1/MHS/MAIL/PUBLIC/NETDIR.TAB", std::string(128, '\0'));

  StartResident({"--shared-area"});
  Result r = Run({"MV=F:\\", "NETSIM=" + (root_ / "lan.db").string(), "NETSIM_STATION=WS1",
                  "RESIDENT_DIR=" + run_dir_.string()},
                 {"/Q"});
  EXPECT_EQ(r.code, 0);
  std::vector<netware::SemaphoreInfo> open = store->Semaphores();
  ASSERT_EQ(open.size(), 2u);
  Seen seen = Look();
  for (const netware::SemaphoreInfo& s : open) {
    EXPECT_EQ(s.owners, std::vector<std::string>{"WS1:2345"});
    int slot = std::string(s.name.begin(), s.name.end()) == "DVM_SEM1" ? 0 : 2;
    EXPECT_EQ(seen.area[slot], s.handle >> 16);
    EXPECT_EQ(seen.area[slot + 1], s.handle & 0xFFFF);
  }
  EXPECT_FALSE(fs::exists(root_ / "fs1/MHS/MAIL/PUBLIC/DOVRANT.LCK"));

  // The resident dies without a word; the station's next MAILPEEK finds its
  // process gone, its semaphores are released, and the resident started
  // after it gets two of its own.
  kill(resident_, SIGKILL);
  waitpid(resident_, nullptr, 0);
  resident_ = 0;
  // Its socket stays behind it; the wait for the new one's socket must not
  // take the old one for it.
  fs::remove(run_dir_ / "DOVMAIL");
  StartResident({"--shared-area"});
  r = Run({"MV=F:\\", "NETSIM=" + (root_ / "lan.db").string(), "NETSIM_STATION=WS1",
           "RESIDENT_DIR=" + run_dir_.string()},
          {"/Q"});
  EXPECT_EQ(r.code, 0);
  open = store->Semaphores();
  ASSERT_EQ(open.size(), 2u);
  seen = Look();
  for (const netware::SemaphoreInfo& s : open) {
    EXPECT_EQ(s.opens, 1);
    EXPECT_EQ(s.owners, std::vector<std::string>{"WS1:2345"});
    int slot = std::string(s.name.begin(), s.name.end()) == "DVM_SEM1" ? 0 : 2;
    EXPECT_EQ(seen.area[slot], s.handle >> 16);
    EXPECT_EQ(seen.area[slot + 1], s.handle & 0xFFFF);
  }
}

}  // namespace
