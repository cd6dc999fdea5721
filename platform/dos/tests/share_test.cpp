// Sharing modes and byte locks between host processes and Unix users, the
// lock database behind them, and opens that meet a busy file or a name that
// another process creates and deletes.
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

// Two stations running as two users, neither of whom owns the lock file nor
// may write it, each take a byte of it: the bytes are theirs alone, and the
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
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(access(dos::ShareLockPath(st.st_dev, st.st_ino).c_str(), F_OK), -1)
      << "the last user removes the lock file";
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
// a file that nobody else has open (and so no lock file): no open succeeds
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

// While a delete's stand-in stands at a file's lock file name, no other
// process can open the file; once it is back, they can. A stand-in left
// there by a process killed in the middle of a delete is a lock file like
// any other, which every user can lock and the last user removes.
TEST(SharedHost, ADeletesStandInHoldsTheFileAloneAndGoesWithItsProcess) {
  TestMachine a;
  a.WriteFile("C:\\BOX\\MSG", "m");
  struct stat st;
  ASSERT_EQ(stat(a.HostPath("C:\\BOX\\MSG").c_str(), &st), 0);
  const std::string lock = dos::ShareLockPath(st.st_dev, st.st_ino);
  auto opens_in_child = [&] {
    pid_t child = Child([&] {
      TestMachine b(TestMachine::SameDisk(a));
      u16 h = 0;
      u16 e = b.dos().Open("C:\\BOX\\MSG", dos::kOpenRead | dos::kShareDenyNone, &h);
      return e == 0 ? 0 : e == dos::kErrSharingViolation ? 32 : 1;
    });
    return ExitCode(child);
  };
  ASSERT_TRUE(dos::StandInForShareLock(st.st_dev, st.st_ino));
  EXPECT_EQ(opens_in_child(), 32) << "opened while the stand-in stood";
  dos::StandInBack(st.st_dev, st.st_ino);
  EXPECT_EQ(access(lock.c_str(), F_OK), -1);
  EXPECT_EQ(opens_in_child(), 0);

  Channel ready;
  pid_t killed = Child([&] {
    if (!dos::StandInForShareLock(st.st_dev, st.st_ino)) return 1;
    ready.Send('r');
    pause();
    return 0;
  });
  ASSERT_EQ(ready.Receive(), 'r');
  kill(killed, SIGKILL);
  EXPECT_EQ(ExitCode(killed), 1000 + SIGKILL);
  struct stat left;
  ASSERT_EQ(lstat(lock.c_str(), &left), 0);
  EXPECT_EQ(left.st_mode & 0777, 0666u) << "every user can lock it";
  EXPECT_EQ(opens_in_child(), 0);
  EXPECT_EQ(access(lock.c_str(), F_OK), -1) << "removed by its last user";
}

// A host program that holds a whole-file lock on a file does not keep the
// layer's opens waiting; a guard that another process keeps makes an open
// answer 32 (and a delete 5) after a short wait, never hang.
TEST(SharedHost, OpensNeverWaitLongForABusyFile) {
  TestMachine a;
  a.WriteFile("C:\\NETDIR.TAB", std::string(256, 't'));
  const std::string host = a.HostPath("C:\\NETDIR.TAB");
  struct stat st;
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  Channel ready, done;
  pid_t holder = Child([&] {
    int fd = open(host.c_str(), O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &whole) != 0) return 1;
    // And the layer's guard of the file, as a process stuck in an open would.
    u16 e = 0;
    int lock = dos::AcquireShareLock(st.st_dev, st.st_ino, &e);
    if (lock < 0 || !dos::TakeShareGuard(lock)) return 2;
    ready.Send('r');
    if (done.Receive() != 'd') return 3;
    dos::DropShareGuard(lock);
    ready.Send('g');
    return done.Receive() == 'e' ? 0 : 4;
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
  done.Send('d');
  ASSERT_EQ(ready.Receive(), 'g');
  // The host program's own lock on the file is none of the layer's.
  ASSERT_EQ(a.dos().Open("C:\\NETDIR.TAB", dos::kOpenRead | dos::kShareDenyNone, &h), 0);
  char buf[4];
  u16 got = 0;
  EXPECT_EQ(a.dos().Read(h, buf, 4, &got), 0);
  EXPECT_EQ(got, 4);
  alarm(0);
  done.Send('e');
  EXPECT_EQ(ExitCode(holder), 0);
  a.dos().Close(h);
}

// What a local user may plant at a lock file's name is neither followed nor
// used: the file counts as busy, and nothing is made where a link points.
TEST(SharedHost, ALinkPlantedAtTheLockFileIsNotFollowed) {
  TestMachine a;
  a.WriteFile("C:\\NETDIR.TAB", "t");
  struct stat st;
  ASSERT_EQ(stat(a.HostPath("C:\\NETDIR.TAB").c_str(), &st), 0);
  const std::string lock = dos::ShareLockPath(st.st_dev, st.st_ino);
  const std::string target = a.Root() + "/planted";
  ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
  u16 h = 0;
  EXPECT_EQ(a.dos().Open("C:\\NETDIR.TAB", dos::kOpenRead | dos::kShareDenyNone, &h),
            dos::kErrSharingViolation);
  EXPECT_EQ(access(target.c_str(), F_OK), -1);
  struct stat planted;
  EXPECT_EQ(lstat(lock.c_str(), &planted), 0);
  EXPECT_TRUE(S_ISLNK(planted.st_mode)) << "left for the administrator";
  unlink(lock.c_str());
  EXPECT_EQ(a.dos().Open("C:\\NETDIR.TAB", dos::kOpenRead | dos::kShareDenyNone, &h), 0);
  a.dos().Close(h);
}

// A lock file lives while any open of its file does, whoever made it.
TEST(SharedHost, TheLockFileGoesWithTheLastOpen) {
  TestMachine a;
  TestMachine b(TestMachine::SameDisk(a));
  a.WriteFile("C:\\BOOK.TAB", "t");
  struct stat st;
  ASSERT_EQ(stat(a.HostPath("C:\\BOOK.TAB").c_str(), &st), 0);
  const std::string lock = dos::ShareLockPath(st.st_dev, st.st_ino);
  u16 ha = 0, hb = 0;
  ASSERT_EQ(a.dos().Open("C:\\BOOK.TAB", dos::kOpenRead | dos::kShareDenyNone, &ha), 0);
  ASSERT_EQ(b.dos().Open("C:\\BOOK.TAB", dos::kOpenRead | dos::kShareDenyNone, &hb), 0);
  struct stat ls;
  ASSERT_EQ(lstat(lock.c_str(), &ls), 0);
  EXPECT_EQ(ls.st_mode & 0777, 0666u) << "every user can lock it";
  EXPECT_TRUE(S_ISREG(ls.st_mode));
  a.dos().Close(ha);
  EXPECT_EQ(access(lock.c_str(), F_OK), 0);
  ASSERT_EQ(b.dos().Lock(hb, 0, 1), 0);
  EXPECT_TRUE(dos::HostRangeLocked(a.HostPath("C:\\BOOK.TAB"), 0, 1));
  b.dos().Close(hb);
  EXPECT_EQ(access(lock.c_str(), F_OK), -1);
  EXPECT_FALSE(dos::HostRangeLocked(a.HostPath("C:\\BOOK.TAB"), 0, 1));
}

// A lock file that a killed process left is removed by a later process; one
// in use stays.
TEST(SharedHost, LockFilesLeftByEndedProcessesAreSweptAway) {
  TestMachine a;
  a.WriteFile("C:\\OPEN.TAB", "t");
  a.WriteFile("C:\\LEFT.TAB", "t");
  struct stat open_st, left_st;
  ASSERT_EQ(stat(a.HostPath("C:\\OPEN.TAB").c_str(), &open_st), 0);
  ASSERT_EQ(stat(a.HostPath("C:\\LEFT.TAB").c_str(), &left_st), 0);
  const std::string in_use = dos::ShareLockPath(open_st.st_dev, open_st.st_ino);
  const std::string left = dos::ShareLockPath(left_st.st_dev, left_st.st_ino);
  u16 h = 0;
  // This process's own first sweep is behind it from here on.
  ASSERT_EQ(a.dos().Open("C:\\OPEN.TAB", dos::kOpenRead | dos::kShareDenyNone, &h), 0);
  Channel ready;
  pid_t killed = Child([&] {
    TestMachine b(TestMachine::SameDisk(a));
    u16 h = 0;
    if (b.dos().Open("C:\\LEFT.TAB", dos::kOpenRead | dos::kShareDenyNone, &h) != 0) return 1;
    ready.Send('r');
    pause();
    return 0;
  });
  ASSERT_EQ(ready.Receive(), 'r');
  ASSERT_EQ(access(left.c_str(), F_OK), 0) << "in use while its process lives";
  kill(killed, SIGKILL);
  EXPECT_EQ(ExitCode(killed), 1000 + SIGKILL);
  // (The first open of another test process running now may sweep it first.)
  dos::SweepShareDirectory();
  EXPECT_EQ(access(left.c_str(), F_OK), -1);
  EXPECT_EQ(access(in_use.c_str(), F_OK), 0);
  a.dos().Close(h);
}

}  // namespace
