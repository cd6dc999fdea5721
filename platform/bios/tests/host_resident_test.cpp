// Residents in other host processes: the memory overlay that shows their
// data segment, handles that travel between processes, and a call through
// the resident's socket with a lock that outlives its caller.
#include "bios/host_resident.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"

namespace {

using dos::u16;

TEST(MemoryOverlay, ShowsAnotherBufferAtItsSegment) {
  dos::Memory m;
  std::vector<dos::u8> data(32, 0);
  m.Overlay(0x3000, data.data(), data.size());
  m.SetWord(0x3000, 0x1E, 0xBEEF);
  EXPECT_EQ(data[0x1E], 0xEF);
  EXPECT_EQ(data[0x1F], 0xBE);
  m.SetByte(0x2FFF, 0x10, 7);  // the same linear address
  EXPECT_EQ(data[0], 7);
  m.SetByte(0x3000, 0x20, 9);  // behind the overlay
  EXPECT_EQ(m.Bytes()[0x30020], 9);
  m.RemoveOverlay(0x3000);
  EXPECT_EQ(m.Word(0x3000, 0x1E), 0);
}

TEST(PspHook, RunsWhenTheCurrentProcessChanges) {
  dos::Dos d;
  std::vector<std::pair<u16, u16>> changes;
  d.SetPspHook([&](u16 from, u16 to) { changes.emplace_back(from, to); });
  d.SetPsp(d.Psp());
  d.SetPsp(0x2345);
  d.SetPsp(0x1000);
  EXPECT_EQ(changes, (std::vector<std::pair<u16, u16>>{{0x1000, 0x2345}, {0x2345, 0x1000}}));
}

class HostResidentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/resident-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    std::string error;
    server_ = bios::HostResident::Listen(dir_ + "/run", "DOVMAIL", 4096, &error);
    ASSERT_TRUE(server_) << error;
    server_->Data()[0] = server_->Data()[1] = 0xFF;  // no lock handle
    Serve();
  }
  void TearDown() override {
    StopServing();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  // The resident answers on a thread of the test. A test that forks stops
  // it first: a child forked beside a running thread may inherit a lock
  // that thread held (the allocator's, under the sanitizers) and never get
  // it. A caller's connection waits in the socket's queue meanwhile.
  void Serve() {
    stop_ = false;
    thread_ = std::thread([this] {
      while (!stop_) {
        server_->ServeOne(20, [](bios::Regs& regs, const std::string& name) {
          if (regs.ax != 0xB0B1 || name.rfind("DOVMAIL", 0) != 0) return false;
          regs = bios::Regs{0xB1B0, 0x10, 0x2345, 0, 0, 0, 0x3000, 0x3000};
          return true;
        });
      }
    });
  }
  void StopServing() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::unique_ptr<dos::Dos> Machine() {
    auto d = std::make_unique<dos::Dos>();
    dos::Drive c;
    c.kind = dos::Drive::kLocal;
    c.host_root = dir_;
    d->SetDrive(2, c);
    d->SelectDrive(2);
    return d;
  }
  bool LockedOnHost(off_t offset) {
    return dos::HostRangeLocked(dir_ + "/LOCK.DAT", static_cast<dos::u32>(offset), 1);
  }

  std::string dir_;
  std::unique_ptr<bios::HostResident> server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

TEST_F(HostResidentTest, ACallReachesTheResidentsMemoryAndItKeepsWhatWasOpenedForIt) {
  u16 handle = 0;
  {
    auto d = Machine();
    bios::HostResidents client(*d, dir_ + "/run");
    bios::Regs regs;
    regs.ax = 0xB0B1;
    EXPECT_FALSE(client.Answer(regs, "CALENDAR"));
    EXPECT_EQ(regs.ax, 0xB0B1);
    ASSERT_TRUE(client.Answer(regs, "DOVMAILCLERK1"));
    EXPECT_EQ(regs.ax, 0xB1B0);
    EXPECT_EQ(regs.ds, 0x3000);
    // Its data segment is shared with the resident.
    d->Mem().SetByte(regs.ds, regs.bx, 1);
    EXPECT_EQ(server_->Data()[0x10], 1);
    EXPECT_EQ(d->Mem().Word(regs.ds, 0), 0xFFFF);

    d->SetPsp(regs.cx);
    ASSERT_EQ(d->Create("C:\\LOCK.DAT", 0, &handle), dos::kOk);
    ASSERT_EQ(d->Lock(handle, 2, 1), dos::kOk);
    d->Mem().SetWord(regs.ds, 0, handle);
    d->SetPsp(d->OwnPsp());  // the handle goes to the resident here
    ASSERT_EQ(server_->Handles().size(), 1u);
    EXPECT_EQ(server_->Handles().begin()->first, handle);
  }
  // The caller is gone; the lock stays with the resident.
  EXPECT_TRUE(LockedOnHost(2));
  EXPECT_FALSE(LockedOnHost(1));

  // The next caller gets the handle back with the first answer.
  auto d = Machine();
  bios::HostResidents client(*d, dir_ + "/run");
  bios::Regs regs;
  regs.ax = 0xB0B1;
  ASSERT_TRUE(client.Answer(regs, "DOVMAIL"));
  EXPECT_EQ(d->Mem().Word(0x3000, 0), handle);
  d->SetPsp(0x2345);
  dos::u32 position = 0;
  EXPECT_EQ(d->Seek(handle, 2, dos::kSeekSet, &position), dos::kOk);
  char byte = 0;
  dos::u16 got = 0;
  EXPECT_EQ(d->Read(handle, &byte, 1, &got), dos::kOk);  // its own lock
  EXPECT_EQ(d->Unlock(handle, 2, 1), dos::kOk);
  d->SetPsp(d->OwnPsp());
  EXPECT_FALSE(LockedOnHost(2));
}

// A handle that the caller read through before it went to the resident
// leaves nothing of the caller's transfers announced there, even when the
// caller is killed right after: another station's lock of other bytes
// stands at once, and the resident's own lock stays.
TEST_F(HostResidentTest, AHandleReadBeforeItGoesKeepsNoTransferOfTheCallers) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  StopServing();
  pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    auto d = Machine();
    bios::HostResidents client(*d, dir_ + "/run");
    bios::Regs regs;
    regs.ax = 0xB0B1;
    if (!client.Answer(regs, "DOVMAIL")) _exit(1);
    d->SetPsp(regs.cx);
    u16 handle = 0, got = 0;
    char byte = 0;
    if (d->Create("C:\\LOCK.DAT", 0, &handle) != 0 || d->Close(handle) != 0 ||
        d->Open("C:\\LOCK.DAT", dos::kOpenRead | dos::kShareDenyNone, &handle) != 0 ||
        d->Lock(handle, 0, 1) != 0 || d->Seek(handle, 4, dos::kSeekSet, nullptr) != 0 ||
        d->Read(handle, &byte, 1, &got) != 0) {
      _exit(2);
    }
    d->SetPsp(d->OwnPsp());  // the handle goes to the resident here
    char c = 'r';
    if (write(ready[1], &c, 1) != 1) _exit(3);
    pause();
    _exit(0);
  }
  Serve();
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  kill(caller, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(caller, &status, 0), caller);
  ASSERT_EQ(server_->Handles().size(), 1u);
  EXPECT_TRUE(LockedOnHost(0));
  auto other = Machine();
  u16 h = 0;
  ASSERT_EQ(other->Open("C:\\LOCK.DAT", dos::kOpenRead | dos::kShareDenyNone, &h), dos::kOk);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(other->Lock(h, 4, 1), dos::kOk);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.2);
  EXPECT_EQ(other->Lock(h, 0, 1), dos::kErrLockViolation);  // the resident's
}

TEST_F(HostResidentTest, ADirectoryOthersCanWriteToIsNotTrusted) {
  ASSERT_EQ(chmod((dir_ + "/run").c_str(), 0777), 0);
  auto d = Machine();
  bios::HostResidents client(*d, dir_ + "/run");
  bios::Regs regs;
  regs.ax = 0xB0B1;
  EXPECT_FALSE(client.Answer(regs, "DOVMAIL"));
}

// The user that the other side runs as in the tests below.
constexpr uid_t kOtherUser = 65534;

TEST_F(HostResidentTest, ACallerOfAnotherUserIsNotServed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run a process as another user";
  // Another user can reach the socket, but the resident does not answer him.
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  ASSERT_EQ(chown((dir_ + "/run").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod((dir_ + "/run/DOVMAIL").c_str(), 0777), 0);
  StopServing();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
      _exit(2);
    }
    dos::Dos d;
    bios::HostResidents client(d, dir_ + "/run");
    bios::Regs regs;
    regs.ax = 0xB0B1;
    _exit(client.Answer(regs, "DOVMAIL") ? 1 : 0);
  }
  Serve();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostResidentUsers, AResidentOfAnotherUserIsNotCalled) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run a process as another user";
  char templ[] = "/tmp/resident-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  std::string dir = templ;
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);  // the other user may pass through
  std::string run = dir + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  ASSERT_EQ(chown(run.c_str(), kOtherUser, kOtherUser), 0);
  // Nobody listens in a directory that is not his own.
  std::string error;
  EXPECT_FALSE(bios::HostResident::Listen(run, "DOVMAIL", 4096, &error));

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    if (setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
      _exit(2);
    }
    std::string why;
    auto server = bios::HostResident::Listen(run, "DOVMAIL", 4096, &why);
    if (!server) _exit(3);
    if (write(ready[1], "R", 1) != 1) _exit(4);
    for (int i = 0; i < 100; ++i) {
      server->ServeOne(20, [](bios::Regs& regs, const std::string&) {
        regs = bios::Regs{0xB1B0, 0x10, 0x2345, 0, 0, 0, 0x3000, 0x3000};
        return true;
      });
    }
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  // The directory is the caller's again; its socket still answers for the
  // other user.
  ASSERT_EQ(chown(run.c_str(), 0, 0), 0);
  dos::Dos d;
  bios::HostResidents client(d, run);
  bios::Regs regs;
  regs.ax = 0xB0B1;
  EXPECT_FALSE(client.Answer(regs, "DOVMAIL"));
  EXPECT_EQ(regs.ax, 0xB0B1);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  std::filesystem::remove_all(dir);
}

// Every directory and link on the way to the resident directory is looked
// at: whoever may change one of them could move station directories about
// and have a caller reach another station's resident.
TEST(HostResidentUsers, AWayThatAnotherUserCanChangeIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs files of another user";
  char templ[] = "/tmp/resident-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  std::string dir = templ;
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  auto make = [](const std::string& path, mode_t mode, uid_t owner) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
  };
  make(dir + "/other", 0755, kOtherUser);
  make(dir + "/open", 0777, 0);
  make(dir + "/sticky", 01777, 0);
  make(dir + "/their-target", 0755, 0);
  make(dir + "/my-target", 0755, 0);
  ASSERT_EQ(symlink("their-target", (dir + "/theirs").c_str()), 0);
  ASSERT_EQ(lchown((dir + "/theirs").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(symlink("my-target", (dir + "/mine").c_str()), 0);
  struct Case {
    const char* way;
    const char* refusal;  // nullptr: the directory is used
  } cases[] = {
      {"/other/WS1", "/other belongs to another user"},
      {"/open/WS1", "/open is writable by others"},
      {"/sticky/WS1", nullptr},
      {"/theirs/WS1", "/theirs belongs to another user"},
      {"/mine/WS1", nullptr},
  };
  for (const Case& c : cases) {
    std::string run = dir + c.way;
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0) << run;
    std::string error;
    auto resident = bios::HostResident::Listen(run, "DOVMAIL", 4096, &error);
    if (!c.refusal) {
      EXPECT_TRUE(resident) << c.way << ": " << error;
      continue;
    }
    EXPECT_FALSE(resident) << c.way;
    EXPECT_EQ(error, run + " is not private: " + dir + c.refusal) << c.way;
    // A socket put there by hand is not even called.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = run + "/DOVMAIL";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    dos::Dos d;
    bios::HostResidents client(d, run);
    bios::Regs regs;
    regs.ax = 0xB0B1;
    EXPECT_FALSE(client.Answer(regs, "DOVMAIL")) << c.way;
    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << c.way << ": the caller connected";
    close(listener);
  }
  std::filesystem::remove_all(dir);
}

// A resident answering by hand: the answer message with a memory file of
// file_size bytes that it says holds size bytes.
void AnswerOnce(int listener, bios::Regs answer, std::uint32_t size, off_t file_size) {
  int s = accept(listener, nullptr, nullptr);
  if (s < 0) return;
  char call[512];
  if (recv(s, call, sizeof call, 0) > 0) {
    std::vector<char> out{'A', 1};
    for (u16 v : {answer.ax, answer.bx, answer.cx, answer.dx, answer.si, answer.di, answer.ds,
                  answer.es}) {
      out.push_back(static_cast<char>(v & 0xFF));
      out.push_back(static_cast<char>(v >> 8));
    }
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(size >> (8 * i)));
    out.push_back(0);
    out.push_back(0);  // no handles
    int memory = memfd_create("answer", MFD_CLOEXEC);
    if (memory >= 0 && ftruncate(memory, file_size) == 0) {
      iovec iov{out.data(), out.size()};
      char control[CMSG_SPACE(sizeof(int))] = {};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &memory, sizeof(int));
      sendmsg(s, &msg, MSG_NOSIGNAL);
    }
    if (memory >= 0) close(memory);
  }
  close(s);
}

TEST(HostResidentAnswers, AnswersThatCannotBeTrustedAreRefused) {
  char templ[] = "/tmp/resident-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  std::string dir = templ;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = dir + "/DOVMAIL";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  dos::Dos d;
  const bios::Regs fine{0xB1B0, 0x10, 0x2345, 0, 0, 0, 0x3000, 0x3000};
  bios::Regs own_process = fine;
  own_process.cx = d.OwnPsp();
  bios::Regs own_segment = fine;
  own_segment.cx = 0;
  own_segment.ds = d.OwnPsp();
  struct Case {
    const char* what;
    bios::Regs answer;
    std::uint32_t size;
    off_t file_size;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"a sound answer", fine, 4096, 4096, true},
      {"memory file shorter than the segment", fine, 8192, 4096, false},
      {"empty memory file", fine, 4096, 0, false},
      {"the caller's own process in CX", own_process, 4096, 4096, false},
      {"the caller's own process as DS", own_segment, 4096, 4096, false},
  };
  for (const Case& c : cases) {
    bios::HostResidents client(d, dir);
    std::thread resident([&] { AnswerOnce(listener, c.answer, c.size, c.file_size); });
    bios::Regs regs;
    regs.ax = 0xB0B1;
    bool taken = client.Answer(regs, "DOVMAIL");
    resident.join();
    EXPECT_EQ(taken, c.taken) << c.what;
    if (taken) {
      // Every byte of the segment can be touched.
      d.Mem().SetByte(0x3000, 4095, 7);
      EXPECT_EQ(d.Mem().Byte(0x3000, 4095), 7);
    }
  }
  close(listener);
  std::filesystem::remove_all(dir);
}

// A resident that takes calls and never answers (a stopped process) costs
// its caller the timeout once; later calls of the same run pass it over and
// reach the next resident at once.
TEST(HostResidentAnswers, AResidentThatNeverAnswersIsWaitedForOncePerRun) {
  char templ[] = "/tmp/resident-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  std::string dir = templ;
  auto listen_on = [&](const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = dir + "/" + name;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener, 4), 0);
    return listener;
  };
  int stopped = listen_on("ASLEEP");  // sorts first; never accepts
  int awake = listen_on("DOVMAIL");
  const bios::Regs fine{0xB1B0, 0x10, 0x2345, 0, 0, 0, 0x3000, 0x3000};
  std::thread resident([&] {
    AnswerOnce(awake, fine, 4096, 4096);
    AnswerOnce(awake, fine, 4096, 4096);
  });
  dos::Dos d;
  bios::HostResidents client(d, dir);
  std::vector<double> seconds;
  for (int call = 0; call < 2; ++call) {
    auto start = std::chrono::steady_clock::now();
    bios::Regs regs;
    regs.ax = 0xB0B1;
    EXPECT_TRUE(client.Answer(regs, "DOVMAIL")) << call;
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  resident.join();
  EXPECT_GE(seconds[0], 1.5);  // the timeout, once
  EXPECT_LT(seconds[1], 0.5);
  close(stopped);
  close(awake);
  std::filesystem::remove_all(dir);
}

TEST(ResidentDirectory, NamedByTheEnvironmentOrTheStation) {
  dos::Dos d;
  d.SetEnvironment({"RESIDENT_DIR=/somewhere/run"});
  EXPECT_EQ(bios::ResidentDirectory(d), "/somewhere/run");
  d.SetEnvironment({"XDG_RUNTIME_DIR=/run/user/7", "NETSIM_STATION=ws1"});
  EXPECT_EQ(bios::ResidentDirectory(d), "/run/user/7/pc-residents/WS1");
  d.SetEnvironment({"XDG_RUNTIME_DIR=/run/user/7", "NETSIM_STATION=../x"});
  EXPECT_EQ(bios::ResidentDirectory(d), "/run/user/7/pc-residents/___X");
}

}  // namespace
