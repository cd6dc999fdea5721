// The host's lock database: sharing modes and byte locks of every open of a
// host file live as open-file-description locks on one lock file per host
// file, named after its device and inode, in a directory every user of the
// host can reach. A lock file is empty: only its locks count. Keeping the
// locks there (and not on the file itself) lets an open that may only read
// the file take exclusive locks, whoever owns the file and whatever its mode,
// and keeps the layer clear of the locks that host programs take on files.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dos/impl.h"

namespace dos {

namespace {

// How long an open waits for a guard or a lock file that another process
// holds for a moment, before it answers that the file is busy.
constexpr long kBusyWaitNanoseconds = 300L * 1000 * 1000;

bool SharedStickyRootDir(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
         (st.st_mode & 01777) == 01777;
}

bool InMemory(const char* path) {
  constexpr unsigned long kTmpfs = 0x01021994, kRamfs = 0x858458f6;
  struct statfs fs;
  return statfs(path, &fs) == 0 && (static_cast<unsigned long>(fs.f_type) == kTmpfs ||
                                    static_cast<unsigned long>(fs.f_type) == kRamfs);
}

long NowNanoseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

// Waits a little longer each time; false once the busy time is over.
class BusyWait {
 public:
  BusyWait() : start_(NowNanoseconds()) {}
  bool Again() {
    if (NowNanoseconds() - start_ >= kBusyWaitNanoseconds) return false;
    struct timespec ts {0, pause_};
    nanosleep(&ts, nullptr);
    if (pause_ < 8L * 1000 * 1000) pause_ *= 2;
    return true;
  }

 private:
  long start_;
  long pause_ = 50L * 1000;
};

int SetLock(int fd, off_t start, off_t len, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  while (true) {
    int r = fcntl(fd, F_OFD_SETLK, &fl);
    if (r == 0 || errno != EINTR) return r;
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

pid_t known_pid = 0;

}  // namespace

pid_t HostPid() {
  static const bool watched = pthread_atfork(nullptr, nullptr, [] { known_pid = getpid(); }) == 0;
  if (!watched || known_pid == 0) known_pid = getpid();
  return known_pid;
}

const std::string& ShareDirectory() {
  // Root's own sticky, world-writable directories: nobody but root can
  // remove or replace what another user made there. Every open and delete
  // makes and removes a lock file, which a file system in memory does at a
  // fraction of the cost of one on a disk: the first of them in memory is
  // taken, else the first that the host has, the same for every process.
  static const std::string dir = [] {
    static const char* const kDirs[] = {"/run/lock", "/dev/shm", "/var/tmp", "/tmp"};
    for (const char* d : kDirs) {
      if (SharedStickyRootDir(d) && InMemory(d)) return std::string(d);
    }
    for (const char* d : kDirs) {
      if (SharedStickyRootDir(d)) return std::string(d);
    }
    return std::string("/tmp");
  }();
  return dir;
}

std::string ShareLockPath(dev_t dev, ino_t ino) {
  char name[64];
  std::snprintf(name, sizeof name, "/dos-share.%llx.%llx", static_cast<unsigned long long>(dev),
                static_cast<unsigned long long>(ino));
  return ShareDirectory() + name;
}

namespace {

// Removes a lock file that nobody uses: one that this process can have the
// presence lock of exclusively (the same test as the last user's).
void RemoveIfUnused(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st, named;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      SetLock(fd, kShareBase + kPresence, 1, F_WRLCK) == 0 && lstat(path.c_str(), &named) == 0 &&
      SameFile(st, named)) {
    unlink(path.c_str());
  }
  close(fd);
}

// A process that ended without closing its files (killed, or a forked copy
// that never ran its exit) leaves its lock files behind. The first open of a
// process removes a bounded number of this user's unused ones.
void SweepOnce() {
  static bool swept = false;
  if (swept) return;
  swept = true;
  SweepShareDirectory();
}

}  // namespace

void SweepShareDirectory() {
  DIR* d = opendir(ShareDirectory().c_str());
  if (!d) return;
  constexpr int kMaxLooked = 256;
  int looked = 0;
  const uid_t me = geteuid();
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, "dos-share.", 10) != 0) continue;
    if (++looked > kMaxLooked) break;
    std::string path = ShareDirectory() + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me) {
      RemoveIfUnused(path);
    }
  }
  closedir(d);
}

int AcquireShareLock(dev_t dev, ino_t ino, u16* error, bool* alone, struct stat* lock_st) {
  SweepOnce();
  if (alone) *alone = false;
  const std::string path = ShareLockPath(dev, ino);
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  *error = kErrSharingViolation;
  BusyWait wait;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Most files are used by nobody else: their lock file is made at once,
    // and opened only where it stands already.
    bool made = true;
    int fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
      made = false;
      fd = open(path.c_str(), kFlags);
      if (fd < 0 && errno == ENOENT) continue;  // removed meanwhile: make it
    }
    // Whatever the creator's umask: every user must be able to lock it.
    if (made && fd >= 0) fchmod(fd, 0666);
    if (fd < 0) {
      // A lock file that another user has just made opens for us once its
      // creator has set its mode. Anything else that stands at the name (a
      // symbolic link, a file of a mode we may not lock) is not followed
      // or used, and the host file counts as busy.
      if (errno == EACCES && wait.Again()) continue;
      if (errno == ENFILE || errno == EMFILE) *error = kErrTooManyOpenFiles;
      return -1;
    }
    struct stat st {}, named {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
      bool removed = S_ISREG(st.st_mode) && st.st_nlink == 0;
      close(fd);
      if (removed) continue;
      return -1;  // a device, a directory, a second name of another file
    }
    // The presence lock keeps the lock file from being removed; it can be
    // had unless a last user is removing the file at this moment. A lock
    // file just made is taken exclusively when the caller asks: while that
    // holds, no other process uses the host file or can begin to.
    short presence = made && alone ? F_WRLCK : F_RDLCK;
    if (SetLock(fd, kShareBase + kPresence, 1, presence) != 0) {
      int err = errno;
      if (presence == F_WRLCK && SetLock(fd, kShareBase + kPresence, 1, F_RDLCK) == 0) {
        presence = F_RDLCK;  // another process came in meanwhile
      } else {
        close(fd);
        if ((err == EAGAIN || err == EACCES) && wait.Again()) continue;
        return -1;
      }
    }
    // Still at the name? A lock file made here and now held alone is while
    // it keeps its one link: nobody else moves a lock file, or removes one
    // without holding its presence lock first.
    bool ours = made && presence == F_WRLCK
                    ? fstat(fd, &st) == 0 && st.st_nlink == 1
                    : lstat(path.c_str(), &named) == 0 && SameFile(st, named);
    if (ours) {
      if (alone) *alone = presence == F_WRLCK;
      if (lock_st) *lock_st = st;
      return fd;
    }
    close(fd);  // removed or replaced before it was ours: take the new one
  }
  return -1;
}

void ShareLockAloneDone(int fd, dev_t dev, ino_t ino) {
  // Nobody can have removed or replaced the name since it was found to be
  // ours: only a holder of the presence lock removes a lock file.
  unlink(ShareLockPath(dev, ino).c_str());
  close(fd);
}

namespace {

// This process's stand-in: an empty lock file of its own under a name of
// its own, whose presence lock it holds exclusively for as long as it
// lives. A delete or rename moves it to the name of the lock file of a host
// file that has none, and back once done: while it stands there it is a
// lock file held alone, without one being made and removed each time.
struct StandIn {
  int fd = -1;
  pid_t pid = 0;  // the process that made it (a forked child makes its own)
  std::string path;
  bool usable = true;  // false where the host cannot move it without replacing
  ~StandIn() {
    if (fd >= 0 && pid == HostPid()) {
      unlink(path.c_str());
      close(fd);
    }
  }
  void Forget() {
    if (fd >= 0) close(fd);  // a forked child's copy: its parent's locks stay
    fd = -1;
  }
  bool Ready() {
    if (fd >= 0 && pid == HostPid()) return true;
    Forget();
    static unsigned serial = 0;
    for (int attempt = 0; usable && attempt < 8; ++attempt) {
      char name[96];
      std::snprintf(name, sizeof name, "/dos-share.standin.%lx.%lx.%x",
                    static_cast<unsigned long>(getpid()),
                    static_cast<unsigned long>(NowNanoseconds()), ++serial);
      std::string made = ShareDirectory() + name;
      int f = open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      if (f < 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      // Left at a lock file's name by a process killed meanwhile, it is a
      // lock file like any other: every user must be able to lock it.
      fchmod(f, 0666);
      struct stat st, named;
      if (SetLock(f, kShareBase + kPresence, 1, F_WRLCK) == 0 && fstat(f, &st) == 0 &&
          lstat(made.c_str(), &named) == 0 && SameFile(st, named)) {
        fd = f;
        pid = HostPid();
        path = made;
        return true;
      }
      close(f);  // swept away as unused before it was locked
    }
    return false;
  }
};

StandIn& TheStandIn() {
  static StandIn stand_in;
  return stand_in;
}

}  // namespace

bool StandInForShareLock(dev_t dev, ino_t ino) {
  StandIn& s = TheStandIn();
  if (!s.usable || !s.Ready()) return false;
  const std::string lock = ShareLockPath(dev, ino);
  if (renameat2(AT_FDCWD, s.path.c_str(), AT_FDCWD, lock.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EINVAL || errno == ENOSYS) s.usable = false;
  if (errno == ENOENT) s.Forget();  // not where it was left: make another
  return false;
}

void StandInBack(dev_t dev, ino_t ino) {
  StandIn& s = TheStandIn();
  // Nobody else moves or removes a lock file whose presence lock is held.
  const std::string lock = ShareLockPath(dev, ino);
  if (renameat2(AT_FDCWD, lock.c_str(), AT_FDCWD, s.path.c_str(), RENAME_NOREPLACE) != 0) {
    unlink(lock.c_str());  // its own name taken meanwhile: a new one next time
    s.Forget();
  }
}

void ReleaseShareLock(int fd, dev_t dev, ino_t ino, bool sole, const struct stat* lock_st) {
  if (fd < 0) return;
  // The last user removes the lock file: once it has the presence lock
  // exclusively nobody else uses the file, and a newcomer that opened it
  // meanwhile finds the name gone and makes a new one. A descriptor that this
  // process alone has tries that through itself; one that may live on
  // elsewhere (a handle handed to a resident, a forked copy) is closed first
  // and a fresh open of the lock file tries it, so that the locks it still
  // carries there keep the file.
  const std::string path = ShareLockPath(dev, ino);
  int probe = fd;
  if (!sole) {
    close(fd);
    probe = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) return;
  }
  struct stat st, named;
  if (sole && lock_st) st = *lock_st;  // the descriptor's file, as it was opened
  if (SetLock(probe, kShareBase + kPresence, 1, F_WRLCK) == 0 &&
      ((sole && lock_st) || fstat(probe, &st) == 0) && lstat(path.c_str(), &named) == 0 &&
      SameFile(st, named)) {
    unlink(path.c_str());  // a lock file that another user made may stay
  }
  close(probe);
}

bool TakeShareGuard(int fd) {
  BusyWait wait;
  while (SetLock(fd, kShareBase + kGuard, 1, F_WRLCK) != 0) {
    if ((errno != EAGAIN && errno != EACCES) || !wait.Again()) return false;
  }
  return true;
}

void DropShareGuard(int fd) { SetLock(fd, kShareBase + kGuard, 1, F_UNLCK); }

bool LockHeldByOther(int fd, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool SlotHeld(int fd, int slot) { return LockHeldByOther(fd, kShareBase + slot, 1); }

int SetSlot(int fd, int slot, short type) { return SetLock(fd, kShareBase + slot, 1, type); }

void SetSlots(int fd, const bool (&wanted)[kPresence], short type) {
  for (int slot = 0; slot < kPresence;) {
    if (!wanted[slot]) {
      ++slot;
      continue;
    }
    int end = slot + 1;
    while (end < kPresence && wanted[end]) ++end;
    SetLock(fd, kShareBase + slot, end - slot, type);
    slot = end;
  }
}

int SetByteLock(int fd, u32 offset, u32 length, short type) {
  return SetLock(fd, static_cast<off_t>(offset), static_cast<off_t>(length), type);
}

bool HostRangeLocked(const std::string& host_path, u32 offset, u32 length) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0) return false;
  int fd = open(ShareLockPath(st.st_dev, st.st_ino).c_str(),
                O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = LockHeldByOther(fd, offset, length == 0 ? 1 : length);
  close(fd);
  return held;
}

}  // namespace dos
