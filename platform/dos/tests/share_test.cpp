// Sharing modes and byte locks between host processes and Unix users, and
// opens that meet a busy file or a name that another process creates and
// deletes.
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos.h"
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


// --- What probing found (issue 18): each test failed on the lock files in
// a shared directory that the layer kept before.

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void MakeFile(const std::string& path, const std::string& bytes, uid_t owner, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), mode) != 0) std::abort();
}

// The names a lock file of the host file dev:ino had in the shared sticky
// directories, which a local user could make before anyone opened the file.
std::vector<std::string> SharedLockFileNames(dev_t dev, ino_t ino, int inodes) {
  std::vector<std::string> names;
  for (const char* dir : {"/run/lock", "/dev/shm", "/var/tmp", "/tmp"}) {
    for (int i = 0; i < inodes; ++i) {
      char name[96];
      std::snprintf(name, sizeof name, "%s/dos-share.%llx.%llx", dir,
                    static_cast<unsigned long long>(dev), static_cast<unsigned long long>(ino + i));
      names.push_back(name);
    }
  }
  return names;
}

// Station A holds five files as programs hold them; a local user who may
// only read the data, or cannot reach it at all, does everything that broke
// locks before (his own lock files made in advance for these files and the
// next few hundred inode numbers, then removed while A holds them) and lets
// go of every lock he can reach on the data. Station B still finds every
// exclusion of A's in place: no second writer, no lock ignored, no delete
// of an open file. What the user can do is hold read locks of his own on a
// file he may read, and that ends at worst in refusals.
TEST(LocalAttacker, BreaksNoLockOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the stations and the attacker as other users";
  const uid_t kOwner = 61021, kReader = 61022, kStranger = 61023;
  struct {
    uid_t attacker;
    mode_t dir_mode, file_mode;
    const char* who;
  } scenarios[] = {
      {kReader, 0755, 0644, "an attacker who may read the data"},
      {kStranger, 0700, 0600, "an attacker who cannot reach the data"},
  };
  for (const auto& sc : scenarios) {
    SCOPED_TRACE(sc.who);
    char tmpl[] = "/tmp/dosattackXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    ASSERT_EQ(chown(dir.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(chmod(dir.c_str(), sc.dir_mode), 0);
    const std::vector<std::string> files = {"F.DAT", "C.DAT", "DOVRANT.LCK", "M.DAT", "D.DAT"};
    std::vector<std::string> lock_files;
    for (const std::string& f : files) {
      MakeFile(dir + "/" + f, std::string(2048, 'm'), kOwner, sc.file_mode);
      struct stat st;
      ASSERT_EQ(stat((dir + "/" + f).c_str(), &st), 0);
      for (const std::string& n : SharedLockFileNames(st.st_dev, st.st_ino, f == "F.DAT" ? 300 : 1))
        lock_files.push_back(n);
    }
    // Before anyone opens the files, the attacker makes their lock files.
    pid_t prepare = Child([&] {
      if (!BecomeUser(sc.attacker)) return 1;
      for (const std::string& n : lock_files) {
        int fd = open(n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) fchmod(fd, 0666), close(fd);
      }
      return 0;
    });
    ASSERT_EQ(ExitCode(prepare), 0);
    Channel a_ready, b_done;
    pid_t a = Child([&] {
      if (!BecomeUser(kOwner)) return 1;
      auto d = MachineOn(dir);
      u16 f = 0, c = 0, slot = 0, m = 0, del = 0;
      int fault = 0;
      if (d->Open("C:\\F.DAT", dos::kOpenReadWrite | dos::kShareDenyAll, &f) != 0) fault = 2;
      if (d->Open("C:\\C.DAT", dos::kOpenReadWrite | dos::kShareCompat, &c) != 0) fault = 3;
      if (d->Open("C:\\DOVRANT.LCK", dos::kOpenRead | dos::kShareDenyNone, &slot) != 0 ||
          d->Lock(slot, 0, 1) != 0) {
        fault = 4;
      }
      if (d->Open("C:\\M.DAT", dos::kOpenReadWrite | dos::kShareDenyNone, &m) != 0 ||
          d->Lock(m, 100, 10) != 0) {
        fault = 5;
      }
      if (d->Open("C:\\D.DAT", dos::kOpenRead | dos::kShareDenyNone, &del) != 0) fault = 6;
      a_ready.Send(fault ? 'f' : 'a');
      return b_done.Receive() == 'd' ? fault : 7;
    });
    ASSERT_EQ(a_ready.Receive(), 'a');
    // While A holds them: the attacker takes his lock files away and lets go
    // of every lock that he can reach.
    pid_t attack = Child([&] {
      if (!BecomeUser(sc.attacker)) return 1;
      for (const std::string& n : lock_files) unlink(n.c_str());
      for (const std::string& f : files) {
        int fd = open((dir + "/" + f).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct flock all {};
        all.l_type = F_UNLCK;
        all.l_whence = SEEK_SET;
        fcntl(fd, F_OFD_SETLK, &all);
        fcntl(fd, F_SETLK, &all);
        close(fd);
      }
      return 0;
    });
    ASSERT_EQ(ExitCode(attack), 0);
    pid_t b = Child([&] {
      if (!BecomeUser(kOwner)) return 1;
      auto d = MachineOn(dir);
      u16 h = 0, w = 0;
      if (d->Open("C:\\F.DAT", dos::kOpenReadWrite | dos::kShareDenyAll, &h) != 32) return 2;
      if (d->Open("C:\\F.DAT", dos::kOpenRead | dos::kShareDenyNone, &h) != 32) return 3;
      if (d->Open("C:\\C.DAT", dos::kOpenReadWrite | dos::kShareCompat, &h) != 32) return 4;
      if (d->Open("C:\\DOVRANT.LCK", dos::kOpenRead | dos::kShareDenyNone, &h) != 0) return 5;
      if (d->Lock(h, 0, 1) != dos::kErrLockViolation) return 6;  // A's slot
      if (d->Open("C:\\M.DAT", dos::kOpenReadWrite | dos::kShareDenyNone, &h) != 0) return 7;
      d->Seek(h, 105, dos::kSeekSet, nullptr);
      if (d->Write(h, "B", 1, &w) != dos::kErrLockViolation) return 8;
      if (d->Lock(h, 100, 10) != dos::kErrLockViolation) return 9;
      if (d->Delete("C:\\D.DAT") != dos::kErrAccessDenied) return 10;
      return 0;
    });
    EXPECT_EQ(ExitCode(b), 0) << "station B got past an exclusion of station A";
    b_done.Send('d');
    EXPECT_EQ(ExitCode(a), 0) << "station A";
    EXPECT_EQ(Slurp(dir + "/M.DAT"), std::string(2048, 'm'));
    EXPECT_EQ(access((dir + "/D.DAT").c_str(), F_OK), 0);

    // What the attacker can do: read locks of his own, on every reserved
    // offset of a file he may read. Two stations that want the file alone
    // never both get it, and a delete is refused while he holds them.
    Channel held, release;
    pid_t squat = Child([&] {
      if (!BecomeUser(sc.attacker)) return 1;
      int fd = open((dir + "/F.DAT").c_str(), O_RDONLY | O_CLOEXEC);
      struct flock all {};
      all.l_type = F_RDLCK;
      all.l_whence = SEEK_SET;
      all.l_start = off_t(1) << 33;  // everything a DOS program cannot reach
      bool locked = fd >= 0 && fcntl(fd, F_OFD_SETLK, &all) == 0;
      held.Send(locked ? 'y' : 'n');
      return release.Receive() == 'r' ? 0 : 2;
    });
    const bool squatting = held.Receive() == 'y';
    EXPECT_EQ(squatting, sc.attacker == kReader);
    {
      auto x = MachineOn(dir), y = MachineOn(dir);
      u16 hx = 0, hy = 0;
      u16 ex = x->Open("C:\\F.DAT", dos::kOpenReadWrite | dos::kShareDenyAll, &hx);
      u16 ey = y->Open("C:\\F.DAT", dos::kOpenReadWrite | dos::kShareDenyAll, &hy);
      EXPECT_FALSE(ex == 0 && ey == 0) << "two writers";
      EXPECT_EQ(ex, squatting ? dos::kErrSharingViolation : 0);
      EXPECT_EQ(ey, dos::kErrSharingViolation);
      if (ex == 0) x->Close(hx);
      EXPECT_EQ(y->Delete("C:\\F.DAT"), squatting ? dos::kErrAccessDenied : 0);
    }
    release.Send('r');
    EXPECT_EQ(ExitCode(squat), 0);
    for (const std::string& n : lock_files) unlink(n.c_str());
    std::string rm = "rm -rf " + dir;
    ASSERT_EQ(std::system(rm.c_str()), 0);
  }
}

// A station in a mount namespace of its own, with its own /dev/shm and
// /run/lock as a container has them, and a station on the host share one
// data directory: each sees the other's opens, byte locks and deletes.
TEST(MountNamespaces, ASecondNamespaceAndTheHostExcludeEachOther) {
  TestMachine a;
  a.WriteFile("C:\\F.DAT", std::string(100, 'f'));
  a.WriteFile("C:\\DOVRANT.LCK", std::string(2048, 0));
  a.WriteFile("C:\\D.DAT", "d");
  Channel ready, done;
  pid_t child = Child([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ready.Send('u');
      return 0;
    }
    for (const char* dir : {"/dev/shm", "/run/lock"}) {
      struct stat st;
      if (stat(dir, &st) == 0 && mount("tmpfs", dir, "tmpfs", 0, "mode=1777") != 0) {
        ready.Send('u');
        return 0;
      }
    }
    TestMachine b(TestMachine::SameDisk(a));
    u16 f = 0, slot = 0, d = 0;
    bool ok = b.dos().Open("C:\\F.DAT", dos::kOpenReadWrite | dos::kShareDenyAll, &f) == 0 &&
              b.dos().Open("C:\\DOVRANT.LCK", dos::kOpenRead | dos::kShareDenyNone, &slot) == 0 &&
              b.dos().Lock(slot, 0, 1) == 0 &&
              b.dos().Open("C:\\D.DAT", dos::kOpenRead | dos::kShareDenyNone, &d) == 0;
    ready.Send(ok ? 'r' : 'f');
    return done.Receive() == 'd' ? 0 : 1;
  });
  char c = ready.Receive();
  if (c == 'u') {
    EXPECT_EQ(ExitCode(child), 0);
    GTEST_SKIP() << "the kernel refuses a second mount namespace here";
  }
  ASSERT_EQ(c, 'r');
  u16 h = 0;
  EXPECT_EQ(a.dos().Open("C:\\F.DAT", dos::kOpenReadWrite | dos::kShareDenyAll, &h),
            dos::kErrSharingViolation);
  EXPECT_EQ(a.dos().Open("C:\\F.DAT", dos::kOpenRead | dos::kShareDenyNone, &h),
            dos::kErrSharingViolation);
  ASSERT_EQ(a.dos().Open("C:\\DOVRANT.LCK", dos::kOpenRead | dos::kShareDenyNone, &h), 0);
  EXPECT_EQ(a.dos().Lock(h, 0, 1), dos::kErrLockViolation);
  EXPECT_EQ(a.dos().Lock(h, 1, 1), 0) << "the next slot";
  EXPECT_TRUE(dos::HostRangeLocked(a.HostPath("C:\\DOVRANT.LCK"), 0, 1));
  EXPECT_EQ(a.dos().Delete("C:\\D.DAT"), dos::kErrAccessDenied);
  done.Send('d');
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_EQ(a.dos().Lock(h, 0, 1), 0) << "gone with the other namespace's station";
  EXPECT_EQ(a.dos().Delete("C:\\D.DAT"), 0);
}

// Runs a child stopped by ptrace to its next entry into a system call that
// want accepts; false when it ends first (*code: its exit code then).
bool RunToCall(pid_t pid, const std::function<bool(long, const std::uint64_t*)>& want,
               int* code = nullptr) {
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    if (!WIFSTOPPED(status)) {
      if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      return false;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0)
      continue;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY &&
        want(static_cast<long>(info.entry.nr), info.entry.args)) {
      return true;
    }
  }
}

// A child stopped at SIGSTOP under ptrace, stopped at every system call
// from here on and killed with the test.
bool StartTracing(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFSTOPPED(status) &&
         ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) == 0;
}

// A write, and a cut, held at their system call after their test passed:
// another station's lock of those bytes is not granted while they are
// pending, and is once they are done.
TEST(Transfers, NoLockIsGrantedBetweenATransfersTestAndItsTransfer) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "a cut" : "a write");
    TestMachine a;
    a.WriteFile("C:\\MAIL.DAT", std::string(2048, 'm'));
    Channel fd_number;
    pid_t child = fork();
    if (child == 0) {
      TestMachine b(TestMachine::SameDisk(a));
      u16 h = 0, w = 0;
      if (b.dos().Open("C:\\MAIL.DAT", dos::kOpenReadWrite | dos::kShareDenyNone, &h) != 0) _exit(1);
      b.dos().Seek(h, cut ? 50 : 100, dos::kSeekSet, nullptr);
      fd_number.Send(static_cast<char>(b.dos().HostDescriptor(h)));
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
      raise(SIGSTOP);
      u16 e = cut ? b.dos().Write(h, "", 0, &w) : b.dos().Write(h, "BBBBBBBBBB", 10, &w);
      _exit(e == 0 ? 0 : 3);
    }
    const int fd = fd_number.Receive();
    ASSERT_TRUE(StartTracing(child));
    const long call = cut ? SYS_ftruncate : SYS_write;
    ASSERT_TRUE(RunToCall(child, [&](long nr, const std::uint64_t* args) {
      return nr == call && args[0] == static_cast<std::uint64_t>(fd);
    }));
    u16 h = 0;
    ASSERT_EQ(a.dos().Open("C:\\MAIL.DAT", dos::kOpenRead | dos::kShareDenyNone, &h), 0);
    EXPECT_EQ(a.dos().Lock(h, 100, 10), dos::kErrLockViolation) << "granted while the transfer is pending";
    ASSERT_EQ(ptrace(PTRACE_DETACH, child, nullptr, nullptr), 0);
    EXPECT_EQ(ExitCode(child), 0);
    std::string after = a.ReadFile("C:\\MAIL.DAT");
    EXPECT_EQ(after, cut ? std::string(50, 'm')
                         : std::string(100, 'm') + std::string(10, 'B') + std::string(1938, 'm'));
    EXPECT_EQ(a.dos().Lock(h, 100, 10), 0);
    a.dos().Close(h);
  }
}

// A station that reads a file record by record keeps its transfers
// announced in one burst; another station's lock request ends the burst
// and stands within moments, whether the reader goes on reading or has
// stopped to wait at the console.
TEST(Transfers, ALockRequestEndsAnotherStationsBurst) {
  for (bool waits : {false, true}) {
    SCOPED_TRACE(waits ? "the reader waits at the console" : "the reader goes on reading");
    TestMachine a;
    a.WriteFile("C:\\BOOK.TAB", std::string(128 * 64, 'r'));
    Channel ready, stop;
    fcntl(stop.fds[0], F_SETFL, O_NONBLOCK);
    pid_t reader = Child([&] {
      TestMachine b(TestMachine::SameDisk(a));
      u16 h = 0, got = 0;
      char record[128];
      if (b.dos().Open("C:\\BOOK.TAB", dos::kOpenReadWrite | dos::kShareDenyNone, &h) != 0) return 1;
      if (b.dos().Read(h, record, sizeof record, &got) != 0) return 2;
      ready.Send('r');
      char c = 0;
      while (read(stop.fds[0], &c, 1) != 1) {
        if (waits) {
          b.dos().KeyReady();  // a look at the console, as a program waiting for a key makes
          usleep(1000);
          continue;
        }
        b.dos().Seek(h, 0, dos::kSeekSet, nullptr);
        for (int i = 0; i < 64; ++i) {
          if (b.dos().Read(h, record, sizeof record, &got) != 0) return 3;
        }
      }
      return 0;
    });
    ASSERT_EQ(ready.Receive(), 'r');
    u16 h = 0;
    ASSERT_EQ(a.dos().Open("C:\\BOOK.TAB", dos::kOpenRead | dos::kShareDenyNone, &h), 0);
    auto start = std::chrono::steady_clock::now();
    // Bytes behind the records the reader reads: its reads go on as they were.
    EXPECT_EQ(a.dos().Lock(h, 100 * 128, 128), 0);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, 0.2) << "the lock waited for the whole bounded wait";
    stop.Send('s');
    EXPECT_EQ(ExitCode(reader), 0);
    a.dos().Close(h);
  }
}

// An open killed at every one of its system calls in turn, as one user:
// nothing it leaves makes another user's open of the file answer 32.
TEST(KilledOpens, LeaveNothingThatRefusesAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the opens as two other users";
  const uid_t kKilled = 61031, kNext = 61032;
  char tmpl[] = "/tmp/doskilledXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  MakeFile(dir + "/F.DAT", "data", 0, 0666);
  bool finished = false;
  for (int step = 1; step < 80 && !finished; ++step) {
    SCOPED_TRACE(testing::Message() << "killed at system call " << step << " of the open");
    pid_t child = fork();
    if (child == 0) {
      if (!BecomeUser(kKilled)) _exit(1);
      auto d = MachineOn(dir);
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
      raise(SIGSTOP);
      u16 h = 0;
      _exit(d->Open("C:\\F.DAT", dos::kOpenReadWrite | dos::kShareDenyAll, &h) == 0 ? 0 : 3);
    }
    ASSERT_TRUE(StartTracing(child));
    int entered = 0, code = -1;
    while (entered < step && !finished) {
      finished = !RunToCall(child, [](long, const std::uint64_t*) { return true; }, &code);
      ++entered;
    }
    if (finished) {
      EXPECT_EQ(code, 0) << "the open itself";
    } else {
      kill(child, SIGKILL);
      EXPECT_EQ(ExitCode(child), 1000 + SIGKILL);
    }
    pid_t next = Child([&] {
      if (!BecomeUser(kNext)) return 1;
      auto d = MachineOn(dir);
      u16 h = 0;
      return d->Open("C:\\F.DAT", dos::kOpenReadWrite | dos::kShareDenyAll, &h) == 0 ? 0 : 2;
    });
    EXPECT_EQ(ExitCode(next), 0) << "the other user's open was refused";
  }
  EXPECT_TRUE(finished) << "the open never came to its end";
  std::string rm = "rm -rf " + dir;
  ASSERT_EQ(std::system(rm.c_str()), 0);
}

#if defined(__x86_64__)
// Makes every open-file-description lock call of this process fail as on a
// file system that keeps no such locks.
bool FailLockCalls() {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, F_OFD_GETLK, 0, 2),
      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, F_OFD_SETLKW, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                               filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#endif

// Where the host's locks fail (ENOLCK), opens, creates, deletes and
// attribute changes answer 36, not 32 (nobody else holds the file), and the
// program's error stream gets one line naming the directory and the host's
// reason, once.
TEST(BrokenLocks, AFileSystemWithoutLocksGivesItsOwnErrorOnce) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the injected lock failure is written for x86-64";
#else
  TestMachine a;
  a.WriteFile("C:\\F.DAT", "f");
  const std::string result = a.Root() + "/result";
  pid_t child = Child([&] {
    if (!FailLockCalls()) return 99;
    TestMachine b(TestMachine::SameDisk(a));
    pctest::RunResult r = b.Run(
        [](Pc& pc, int, char**) {
          u16 h = 0;
          pc.dos.Printf("%u %u %u %u %u\n", pc.dos.Open("C:\\F.DAT", dos::kOpenRead | dos::kShareDenyNone, &h),
                        pc.dos.Open("C:\\F.DAT", dos::kOpenReadWrite | dos::kShareDenyAll, &h),
                        pc.dos.Create("C:\\NEW.DAT", 0, &h), pc.dos.Delete("C:\\F.DAT"),
                        pc.dos.SetAttributes("C:\\F.DAT", dos::kAttrHidden));
          return 0;
        },
        {"T"});
    std::ofstream(result) << r.out << "|" << r.err;
    return 0;
  });
  int code = ExitCode(child);
  if (code == 99) GTEST_SKIP() << "the kernel refuses a seccomp filter here";
  ASSERT_EQ(code, 0);
  EXPECT_EQ(Slurp(result), "36 36 36 36 36\n|Files in " + a.Root() +
                               "/C cannot be shared: the host keeps no locks there (No locks "
                               "available).\n");
  EXPECT_TRUE(a.Exists("C:\\F.DAT"));
#endif
}

}  // namespace
