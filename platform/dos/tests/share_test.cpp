// Sharing modes and byte locks between host processes and Unix users, and
// opens that meet a busy file or a name that another process creates and
// deletes.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "dos/impl.h"
#include "testing/test_machine.h"

namespace {

using dos::u16;
using pctest::TestMachine;

// A DOS layer whose drive C: is a host directory.
std::unique_ptr<dos::Dos> MachineOn(const std::string& dir) {
  auto d = std::make_unique<dos::Dos>();
  dos::Drive c;
  c.kind = dos::Drive::kLocal;
  c.host_root = dir;
  d->SetDrive(2, c);
  d->SelectDrive(2);
  return d;
}

// A child process: runs body, which answers 0 or the number of the check
// that failed, and ends with that code.
pid_t Child(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// One-byte messages between the processes of a test.
struct Channel {
  int fds[2] = {-1, -1};
  Channel() {
    if (pipe(fds) != 0) std::abort();
  }
  ~Channel() {
    close(fds[0]);
    close(fds[1]);
  }
  void Send(char c) {
    if (write(fds[1], &c, 1) != 1) std::abort();
  }
  char Receive() {
    char c = 0;
    return read(fds[0], &c, 1) == 1 ? c : 0;
  }
};

bool BecomeUser(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
         setresuid(uid, uid, uid) == 0;
}

// Two stations running as two users, neither of whom owns the file nor may
// write it, each take a byte of it: the bytes are theirs alone, and the
// sharing modes hold between them as between any two programs.
TEST(SharedHost, LocksAndSharingModesHoldBetweenUsersWhoCannotWriteTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the stations as two other users";
  const uid_t kOwner = 61001, kStationB = 61002, kStationC = 61003;
  char tmpl[] = "/tmp/dosshareXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const std::string file = dir + "/DOVRANT.LCK";
  {
    int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 2048), 0);
    close(fd);
    ASSERT_EQ(chown(file.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  }
  Channel b_ready, c_done;
  pid_t b = Child([&] {
    if (!BecomeUser(kStationB)) return 1;
    auto d = MachineOn(dir);
    u16 h = 0, deny = 0;
    if (d->Open("C:\\DOVRANT.LCK", dos::kOpenRead | dos::kShareDenyNone, &h) != 0) return 2;
    if (d->Lock(h, 0, 1) != 0) return 3;
    if (d->Open("C:\\DOVRANT.LCK", dos::kOpenRead | dos::kShareDenyWrite, &deny) != 0) return 4;
    b_ready.Send('b');
    return c_done.Receive() == 'c' ? 0 : 5;
  });
  ASSERT_EQ(b_ready.Receive(), 'b');
  pid_t c = Child([&] {
    if (!BecomeUser(kStationC)) return 1;
    auto d = MachineOn(dir);
    u16 h = 0, other = 0, got = 0;
    if (d->Open("C:\\DOVRANT.LCK", dos::kOpenRead | dos::kShareDenyNone, &h) != 0) return 2;
    if (d->Lock(h, 0, 1) != dos::kErrLockViolation) return 3;  // station B's slot
    char byte = 0;
    if (d->Read(h, &byte, 1, &got) != dos::kErrLockViolation) return 4;
    if (d->Lock(h, 1, 1) != 0) return 5;  // the next free slot
    if (d->Open("C:\\DOVRANT.LCK", dos::kOpenRead | dos::kShareDenyAll, &other) !=
        dos::kErrSharingViolation) {
      return 6;
    }
    if (d->Open("C:\\DOVRANT.LCK", dos::kOpenRead | dos::kShareDenyWrite, &other) != 0) return 7;
    d.reset();  // station C is gone before station B closes
    c_done.Send('c');
    return 0;
  });
  EXPECT_EQ(ExitCode(c), 0) << "station C";
  EXPECT_EQ(ExitCode(b), 0) << "station B";
  // Both stations are gone, and their locks with them.
  EXPECT_FALSE(dos::HostRangeLocked(file, 0, 2));
  unlink(file.c_str());
  rmdir(dir.c_str());
}

// A cut inside or below a range that another process holds locked fails
// and changes nothing; the holder itself may cut.
TEST(SharedHost, ACutThroughAnotherProcesssLockFails) {
  TestMachine a;
  a.WriteFile("C:\\MAIL.DAT", std::string(3000, 'm'));
  Channel ready, done;
  pid_t holder = Child([&] {
    TestMachine b(TestMachine::SameDisk(a));
    u16 h = 0;
    if (b.dos().Open("C:\\MAIL.DAT", dos::kOpenReadWrite | dos::kShareDenyNone, &h) != 0) return 1;
    if (b.dos().Lock(h, 1096, 1096) != 0) return 2;
    ready.Send('r');
    return done.Receive() == 'd' ? 0 : 3;
  });
  ASSERT_EQ(ready.Receive(), 'r');
  u16 h = 0, w = 0;
  ASSERT_EQ(a.dos().Open("C:\\MAIL.DAT", dos::kOpenReadWrite | dos::kShareDenyNone, &h), 0);
  struct {
    std::int32_t at;
    u16 error;
  } cuts[] = {{1500, dos::kErrLockViolation},  // through the range
              {0, dos::kErrLockViolation},     // below it
              {2192, 0},                       // right behind it
              {4000, 0}};                      // past the end: extends
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.at);
    std::size_t before = a.ReadFile("C:\\MAIL.DAT").size();
    ASSERT_EQ(a.dos().Seek(h, cut.at, dos::kSeekSet, nullptr), 0);
    EXPECT_EQ(a.dos().Write(h, "", 0, &w), cut.error);
    EXPECT_EQ(a.ReadFile("C:\\MAIL.DAT").size(),
              cut.error ? before : static_cast<std::size_t>(cut.at));
  }
  done.Send('d');
  EXPECT_EQ(ExitCode(holder), 0);
  ASSERT_EQ(a.dos().Seek(h, 100, dos::kSeekSet, nullptr), 0);
  EXPECT_EQ(a.dos().Write(h, "", 0, &w), 0);
  EXPECT_EQ(a.ReadFile("C:\\MAIL.DAT").size(), 100u);
  a.dos().Close(h);
}

// Create (3Ch) while another process deletes, or creates and deletes, the
// same name: every create succeeds, or fails only because the other
// process holds the file open at that moment.
TEST(SharedHost, CreateIsAtomicWhileAnotherProcessCreatesAndDeletes) {
  TestMachine a;
  a.WriteFile("C:\\PUBLIC\\ALIASED.$$$", "");
  for (bool other_creates : {false, true}) {
    SCOPED_TRACE(other_creates ? "creates and deletes" : "deletes");
    Channel stop;
    fcntl(stop.fds[0], F_SETFL, O_NONBLOCK);
    pid_t other = Child([&] {
      TestMachine b(TestMachine::SameDisk(a));
      char c = 0;
      while (read(stop.fds[0], &c, 1) != 1) {
        u16 h = 0;
        if (other_creates && b.dos().Create("C:\\PUBLIC\\ALIASED.$$$", 0, &h) == 0) {
          b.dos().Close(h);
        }
        b.dos().Delete("C:\\PUBLIC\\aliased.$$$");
      }
      return 0;
    });
    int ok = 0, busy = 0, other_errors = 0;
    u16 last_error = 0;
    for (int i = 0; i < 4000; ++i) {
      u16 h = 0;
      u16 e = a.dos().Create("C:\\PUBLIC\\ALIASED.$$$", 0, &h);
      if (e == 0) {
        ++ok;
        a.dos().Close(h);
      } else if (e == dos::kErrSharingViolation && other_creates) {
        ++busy;
      } else {
        ++other_errors;
        last_error = e;
      }
    }
    stop.Send('s');
    EXPECT_EQ(ExitCode(other), 0);
    EXPECT_EQ(other_errors, 0) << "last error " << last_error;
    EXPECT_GT(ok, 0);
  }
}

// Opens and deletes of one name in two processes at once, as programs meet
// a file that nobody else has open: no open succeeds
// on a file that a delete then removes, and two deny-all opens never hold
// the file at the same moment.
TEST(SharedHost, OpensAndDeletesOfAFileNobodyHoldsStayOrdered) {
  TestMachine a;
  a.WriteFile("C:\\BOX\\MSG", "m");
  const std::string host = a.HostPath("C:\\BOX\\MSG");
  const std::string both = a.Root() + "/held-twice";
  for (bool other_deletes : {true, false}) {
    SCOPED_TRACE(other_deletes ? "the other process deletes" : "the other process opens");
    Channel stop;
    fcntl(stop.fds[0], F_SETFL, O_NONBLOCK);
    // While a deny-all open holds the file, the holder has this marker made.
    auto hold = [&](dos::Dos& d) -> int {
      u16 h = 0;
      if (d.Open("C:\\BOX\\MSG", dos::kOpenRead | dos::kShareDenyAll, &h) != 0) return 0;
      int marker = open(both.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      if (marker < 0) return 1;  // the other process holds it too
      close(marker);
      struct stat held, named;
      bool there = fstat(d.HostDescriptor(h), &held) == 0 && lstat(host.c_str(), &named) == 0 &&
                   held.st_ino == named.st_ino;
      unlink(both.c_str());
      d.Close(h);
      return there ? 0 : 2;  // deleted while open
    };
    pid_t other = Child([&] {
      TestMachine b(TestMachine::SameDisk(a));
      char c = 0;
      while (read(stop.fds[0], &c, 1) != 1) {
        if (!other_deletes) {
          if (int fault = hold(b.dos())) return fault;
          continue;
        }
        if (b.dos().Delete("C:\\BOX\\MSG") == 0) {
          int fd = open(host.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
          if (fd >= 0) close(fd);
        }
      }
      return 0;
    });
    int fault = 0;
    for (int i = 0; i < 3000 && !fault; ++i) fault = hold(a.dos());
    stop.Send('s');
    EXPECT_EQ(fault, 0) << (fault == 1 ? "both held it" : "deleted while open");
    EXPECT_EQ(ExitCode(other), 0) << "fault seen by the other process";
    int fd = open(host.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
}

// A host program that holds a whole-file lock on a file covers the layer's
// reserved bytes too: the file counts as in use while it holds it. An open
// then answers 32 (and a delete 5) after a short wait, never hangs, and
// opens again once the lock is gone.
TEST(SharedHost, OpensNeverWaitLongForAFileAHostProgramLocks) {
  TestMachine a;
  a.WriteFile("C:\\NETDIR.TAB", std::string(256, 't'));
  const std::string host = a.HostPath("C:\\NETDIR.TAB");
  for (short type : {F_WRLCK, F_RDLCK}) {
    SCOPED_TRACE(type == F_WRLCK ? "write lock" : "read lock");
    Channel ready, done;
    pid_t holder = Child([&] {
      int fd = open(host.c_str(), O_RDWR);
      struct flock whole {};
      whole.l_type = type;
      whole.l_whence = SEEK_SET;
      if (fd < 0 || fcntl(fd, F_SETLK, &whole) != 0) return 1;
      ready.Send('r');
      return done.Receive() == 'd' ? 0 : 2;
    });
    ASSERT_EQ(ready.Receive(), 'r');
    alarm(30);  // a hanging open ends the test
    u16 h = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(a.dos().Open("C:\\NETDIR.TAB", dos::kOpenRead | dos::kShareDenyNone, &h),
              dos::kErrSharingViolation);
    EXPECT_EQ(a.dos().Delete("C:\\NETDIR.TAB"), dos::kErrAccessDenied);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, 3.0);
    alarm(0);
    done.Send('d');
    EXPECT_EQ(ExitCode(holder), 0);
    ASSERT_EQ(a.dos().Open("C:\\NETDIR.TAB", dos::kOpenRead | dos::kShareDenyNone, &h), 0);
    a.dos().Close(h);
  }
}

}  // namespace
