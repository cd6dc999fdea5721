// The lock database (see lock_database.h): where each kind of lock lies on
// the host file, the sharing rule, admission, byte locks, transfers and
// changes of a file.
#include "dos/lock_database.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>

namespace dos {

pid_t HostPid();

namespace {

// Where the locks lie. DOS offsets and lengths are 32-bit, so every DOS
// range ends below kDosEnd; each space below has room for all of them.
constexpr off_t kDosEnd = off_t(1) << 33;
constexpr off_t kBase = off_t(1) << 62;
constexpr off_t kSpace = off_t(1) << 34;
// Sharing: for each of the 15 modes (sharing * 3 + access) a tentative
// byte (2m) and an established byte (2m + 1), then the change byte of a
// delete, rename or attribute change at work.
constexpr int kModes = 15;
constexpr off_t kShareArea = kBase;
constexpr off_t kChangeByte = kShareArea + 2 * kModes;
// Byte locks: tentative and established ranges at the DOS offsets plus the
// space's start; right behind the established space, the pending byte of
// a lock request that waits for transfers to end.
constexpr off_t kTentativeLocks = kBase + kSpace;
constexpr off_t kEstablishedLocks = kBase + 2 * kSpace;
constexpr off_t kPendingByte = kEstablishedLocks + kDosEnd;
// Transfers: the range of a read, write or cut (or all of it: a burst).
constexpr off_t kTransfers = kBase + 3 * kSpace;

// How long an open waits for others being admitted, or a lock request for
// transfers to end, before it answers that the file or range is busy.
constexpr long kBusyWaitNs = 300L * 1000 * 1000;
// How often the holder of a burst looks for a pending lock request.
constexpr long kLookEveryNs = 1000L * 1000;

long NowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

// Waits a random moment, a little longer each time; false once the busy
// time is over. Two racers that step back at once come back at different
// moments, so one of them finds the other gone.
class BusyWait {
 public:
  explicit BusyWait(long first_pause_ns = 20L * 1000) : start_(NowNs()), pause_(first_pause_ns) {
    seed_ ^= static_cast<unsigned>(start_) ^ static_cast<unsigned>(HostPid()) << 16;
  }
  bool Again(bool grow = true) {
    if (NowNs() - start_ >= kBusyWaitNs) return false;
    seed_ = seed_ * 1103515245u + 12345u;
    long wait = pause_ / 2 + static_cast<long>((seed_ >> 8) % static_cast<unsigned>(pause_));
    struct timespec ts {0, wait};
    nanosleep(&ts, nullptr);
    if (grow && pause_ < 4L * 1000 * 1000) pause_ *= 2;
    return true;
  }

 private:
  static inline unsigned seed_ = 2463534242u;
  long start_;
  long pause_;
};

int SetLock(int fd, off_t start, off_t length, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  while (true) {
    int r = fcntl(fd, F_OFD_SETLK, &fl);
    if (r == 0 || errno != EINTR) return r;
  }
}

void DropLock(int fd, off_t start, off_t length) { SetLock(fd, start, length, F_UNLCK); }

// Whether another open file description holds a lock in the range: 1 yes,
// 0 no, -1 the call failed (errno).
int Held(int fd, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
  return fl.l_type != F_UNLCK ? 1 : 0;
}

// The host's answers that say it keeps no such locks on this file system.
bool NoLocksHere(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == ENOSYS;
}

// The DOS answer to a lock call that failed with err: busy (another
// description's write lock: a host program's) answers busy, a file system
// without locks 36.
u16 Failed(int err, u16 busy, LockFailure* failure) {
  if (err == EAGAIN || err == EACCES) return busy;
  if (err == EBADF) return kErrAccessDenied;  // a descriptor that may not read
  if (failure) failure->error = err;
  if (NoLocksHere(err)) return kErrSharingBufferExceeded;
  return err == ENOMEM ? kErrInsufficientMemory : kErrSharingBufferExceeded;
}

int ModeIndex(const ShareMode& m) {
  int access = m.reads && m.writes ? 2 : m.writes ? 1 : 0;
  return m.sharing * 3 + access;
}

ShareMode ModeOf(int index) {
  ShareMode m;
  m.sharing = static_cast<u8>(index / 3);
  m.reads = index % 3 != 1;
  m.writes = index % 3 != 0;
  return m;
}

off_t Tentative(int mode) { return kShareArea + 2 * mode; }
off_t Established(int mode) { return kShareArea + 2 * mode + 1; }

// A DOS range as a range of one of the spaces: clamped to the DOS end.
bool InSpace(std::uint64_t start, std::uint64_t length, off_t* from, off_t* size) {
  if (start >= static_cast<std::uint64_t>(kDosEnd) || length == 0) return false;
  std::uint64_t end = std::min<std::uint64_t>(start + length, kDosEnd);
  *from = static_cast<off_t>(start);
  *size = static_cast<off_t>(end - start);
  return true;
}

}  // namespace

// --- This host process's opens.

// The opens of one host file in this process, and the byte locks they hold.
struct OpenLocks::File {
  std::pair<dev_t, ino_t> key;
  std::vector<OpenLocks*> opens;
  std::size_t locks = 0;
};

namespace {

// Every open of this host process, by host file, and how many bursts run.
// A forked child starts afresh: the opens it inherited are its parent's.
struct Registry {
  pid_t pid = 0;
  std::map<std::pair<dev_t, ino_t>, OpenLocks::File*> files;
  std::vector<OpenLocks*> bursting;
};

Registry& Opens() {
  static Registry* registry = new Registry();  // outlives every open
  if (registry->pid != HostPid()) {
    registry->files.clear();  // a copy of the parent's: its entries stay the parent's
    registry->bursting.clear();
    registry->pid = HostPid();
  }
  return *registry;
}

pid_t known_pid = 0;

}  // namespace

pid_t HostPid() {
  static const bool watched = pthread_atfork(nullptr, nullptr, [] { known_pid = getpid(); }) == 0;
  if (!watched || known_pid == 0) known_pid = getpid();
  return known_pid;
}

// --- The sharing rule.

ShareMode TakenMode(u8 access, u8 sharing, bool cuts, bool read_only_file) {
  ShareMode m;
  m.reads = access != kOpenWrite;
  m.writes = access != kOpenRead || cuts;
  m.sharing = sharing;
  if (sharing == kSharingCompat && !m.writes && read_only_file) m.sharing = kSharingDenyWrite;
  return m;
}

bool SharingConflict(const ShareMode& existing, const ShareMode& incoming, bool same_process) {
  const bool compat_existing = existing.sharing == kSharingCompat;
  const bool compat_incoming = incoming.sharing == kSharingCompat;
  if (compat_existing && compat_incoming) return !same_process;
  if (compat_existing || compat_incoming) return true;
  auto denies_read = [](u8 s) { return s == kSharingDenyAll || s == kSharingDenyRead; };
  auto denies_write = [](u8 s) { return s == kSharingDenyAll || s == kSharingDenyWrite; };
  return (denies_read(existing.sharing) && incoming.reads) ||
         (denies_write(existing.sharing) && incoming.writes) ||
         (denies_read(incoming.sharing) && existing.reads) ||
         (denies_write(incoming.sharing) && existing.writes);
}

bool KeepsOthersOut(const ShareMode& mode) {
  return mode.sharing == kSharingCompat || mode.sharing == kSharingDenyAll;
}

// --- Admission.

OpenLocks::~OpenLocks() { Release(); }

void OpenLocks::Register(int fd, dev_t dev, ino_t ino, const ShareMode& mode) {
  fd_ = fd;
  owner_ = HostPid();
  mode_ = mode;
  exclusive_ = KeepsOthersOut(mode);
  Registry& r = Opens();
  File*& file = r.files[{dev, ino}];
  if (!file) {
    file = new File();
    file->key = {dev, ino};
  }
  file->opens.push_back(this);
  file_ = file;
}

u16 OpenLocks::Admit(int fd, dev_t dev, ino_t ino, const ShareMode& mode, Admission how,
                     LockFailure* failure) {
  const int m = ModeIndex(mode);
  if (how != Admission::kTest) {
    // Nobody can come in beside this open: it takes its bytes at once.
    if (SetLock(fd, Tentative(m), 2, F_RDLCK) != 0) {
      return Failed(errno, kErrSharingViolation, failure);
    }
    Register(fd, dev, ino, mode);
    return kOk;
  }
  // The modes the rule sets against this one.
  bool against[kModes] = {};
  for (int i = 0; i < kModes; ++i) against[i] = SharingConflict(ModeOf(i), mode, false);
  BusyWait wait;
  for (;;) {
    if (SetLock(fd, Tentative(m), 1, F_RDLCK) != 0) {
      int err = errno;
      if ((err == EAGAIN || err == EACCES) && wait.Again()) continue;  // a host program's lock
      return Failed(err, kErrSharingViolation, failure);
    }
    // Nobody else has the file open, or is opening or changing it: one
    // look at the whole area says so.
    int any = Held(fd, kShareArea, 2 * kModes + 1);
    if (any < 0) {
      int err = errno;
      DropLock(fd, Tentative(m), 1);
      return Failed(err, kErrSharingViolation, failure);
    }
    bool established = false, racing = false;
    if (any) {
      for (int i = 0; i < kModes && !established; ++i) {
        established = against[i] && Held(fd, Established(i), 1) > 0;
      }
      for (int i = 0; i < kModes && !established && !racing; ++i) {
        racing = against[i] && Held(fd, Tentative(i), 1) > 0;
      }
      if (!established && !racing) racing = Held(fd, kChangeByte, 1) > 0;
    }
    if (established) {
      DropLock(fd, Tentative(m), 1);
      return kErrSharingViolation;
    }
    if (!racing) {
      // The tentative byte stays: whoever tests this mode finds the
      // established byte beside it first.
      if (SetLock(fd, Established(m), 1, F_RDLCK) != 0) {
        int err = errno;
        DropLock(fd, Tentative(m), 1);
        return Failed(err, kErrSharingViolation, failure);
      }
      Register(fd, dev, ino, mode);
      return kOk;
    }
    // Another open being admitted or a change of the file at this moment:
    // step back and try again, so that both never lose for good.
    DropLock(fd, Tentative(m), 1);
    if (!wait.Again()) return kErrSharingViolation;
  }
}

bool OpenLocks::AlsoOn(int other_fd) {
  return fd_ >= 0 && SetLock(other_fd, Tentative(ModeIndex(mode_)), 2, F_RDLCK) == 0;
}

void OpenLocks::Adopt(int fd, dev_t dev, ino_t ino, const ShareMode& mode,
                      std::vector<std::pair<u32, u32>> locks) {
  Release();
  Register(fd, dev, ino, mode);
  locks_ = std::move(locks);
  file_->locks += locks_.size();
}

void OpenLocks::Release() {
  if (fd_ < 0) return;
  if (owner_ == HostPid()) {
    EndBurst();
    Registry& r = Opens();
    auto& opens = file_->opens;
    opens.erase(std::remove(opens.begin(), opens.end(), this), opens.end());
    file_->locks -= std::min(file_->locks, locks_.size());
    if (opens.empty()) {
      r.files.erase(file_->key);
      delete file_;
    }
  }
  file_ = nullptr;
  fd_ = -1;
  locks_.clear();
  single_ = false;
}

// --- Byte locks.

u16 OpenLocks::Lock(u32 offset, u32 length, LockFailure* failure) {
  if (fd_ < 0) return kErrInvalidHandle;
  const std::uint64_t end = std::uint64_t(offset) + length;
  for (const auto& [at, size] : locks_) {
    if (offset < std::uint64_t(at) + size && at < end) return kErrLockViolation;
  }
  // This process's own bursts on the file end first: they cannot be in the
  // middle of a transfer now, and a wait for them would never end.
  for (OpenLocks* other : file_->opens) other->EndBurst();
  const off_t from = offset, size = length;
  BusyWait wait;
  for (;;) {
    if (SetLock(fd_, kTentativeLocks + from, size, F_RDLCK) != 0) {
      return Failed(errno, kErrLockViolation, failure);
    }
    int racing = Held(fd_, kTentativeLocks + from, size);
    int established = racing == 0 ? Held(fd_, kEstablishedLocks + from, size) : 0;
    if (racing < 0 || established < 0) {
      int err = errno;
      DropLock(fd_, kTentativeLocks + from, size);
      return Failed(err, kErrLockViolation, failure);
    }
    if (established) {
      DropLock(fd_, kTentativeLocks + from, size);
      return kErrLockViolation;
    }
    if (!racing) break;
    DropLock(fd_, kTentativeLocks + from, size);
    if (!wait.Again()) return kErrLockViolation;
  }
  if (SetLock(fd_, kEstablishedLocks + from, size, F_RDLCK) != 0) {
    int err = errno;
    DropLock(fd_, kTentativeLocks + from, size);
    return Failed(err, kErrLockViolation, failure);
  }
  DropLock(fd_, kTentativeLocks + from, size);
  // Transfers of other opens that passed their test before this lock stood
  // finish first; their holders end bursts once they see the pending byte.
  if (Held(fd_, kTransfers + from, size) > 0) {
    SetLock(fd_, kPendingByte, 1, F_RDLCK);
    BusyWait transfers(50L * 1000);
    bool ended = false;
    while (!(ended = Held(fd_, kTransfers + from, size) == 0) && transfers.Again(false)) {
    }
    DropLock(fd_, kPendingByte, 1);
    if (!ended) {
      DropLock(fd_, kEstablishedLocks + from, size);
      return kErrLockViolation;
    }
  }
  locks_.emplace_back(offset, length);
  ++file_->locks;
  return kOk;
}

u16 OpenLocks::Unlock(u32 offset, u32 length) {
  auto it = std::find(locks_.begin(), locks_.end(), std::make_pair(offset, length));
  if (fd_ < 0 || it == locks_.end()) return kErrLockViolation;
  DropLock(fd_, kEstablishedLocks + off_t(offset), off_t(length));
  locks_.erase(it);
  if (file_->locks > 0) --file_->locks;
  return kOk;
}

bool OpenLocks::RangeLocked(std::uint64_t start, std::uint64_t length) const {
  off_t from = 0, size = 0;
  if (fd_ < 0 || !InSpace(start, length, &from, &size)) return false;
  return Held(fd_, kEstablishedLocks + from, size) > 0;
}

// Another open of this process that holds a lock in [start, end).
bool OpenLocks::ExclusiveRangeFree(std::uint64_t start, std::uint64_t end) const {
  for (const OpenLocks* other : file_->opens) {
    if (other == this) continue;
    for (const auto& [at, size] : other->locks_) {
      if (start < std::uint64_t(at) + size && at < end) return false;
    }
  }
  return true;
}

// --- Transfers.

void OpenLocks::EndBurst() {
  if (!burst_ || owner_ != HostPid()) return;
  DropLock(fd_, kTransfers, kDosEnd);
  burst_ = false;
  auto& all = Opens().bursting;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void EndBursts() {
  Registry& r = Opens();
  while (!r.bursting.empty()) {
    OpenLocks* open = r.bursting.back();
    open->EndBurst();
    if (!r.bursting.empty() && r.bursting.back() == open) r.bursting.pop_back();
  }
}

u16 Transfer::Begin(std::int64_t start, std::uint64_t length) {
  OpenLocks& o = open_;
  if (o.fd_ < 0 || length == 0) return kOk;
  auto position = [&] {
    if (start == kAtPosition) start = lseek(o.fd_, 0, SEEK_CUR);
    return start;
  };
  off_t from = 0, size = 0;
  if (o.exclusive_) {
    // Nobody outside this process can hold a lock on the file.
    if (o.file_->locks == o.locks_.size()) return kOk;
    if (position() < 0 || !InSpace(std::uint64_t(start), length, &from, &size)) return kOk;
    return o.ExclusiveRangeFree(from, from + size) ? kOk : kErrLockViolation;
  }
  // An open that this process has from its parent through a fork announces
  // each transfer: the parent's bursts are the parent's.
  const bool own = o.owner_ == HostPid();
  const long now = NowNs();
  if (own && o.burst_) {
    if (now - o.looked_ns_ >= kLookEveryNs) {
      o.looked_ns_ = now;
      if (Held(o.fd_, kPendingByte, 1) > 0) {
        o.EndBurst();  // a lock request waits: one transfer at a time for now
        o.single_ = true;
      }
    }
    if (o.burst_) {
      if (!o.test_each_) return kOk;
      if (position() < 0 || !InSpace(std::uint64_t(start), length, &from, &size)) return kOk;
      return Held(o.fd_, kEstablishedLocks + from, size) > 0 ? kErrLockViolation : kOk;
    }
  } else if (own && o.single_ && now - o.looked_ns_ >= kLookEveryNs) {
    o.looked_ns_ = now;
    o.single_ = Held(o.fd_, kPendingByte, 1) > 0;
  }
  if (own && !o.single_) {
    // A burst: the whole range announced once, one look at the locks (and
    // the pending byte behind them) for all the transfers that follow.
    if (SetLock(o.fd_, kTransfers, kDosEnd, F_RDLCK) != 0) return kErrLockViolation;
    o.looked_ns_ = now;
    int found = Held(o.fd_, kEstablishedLocks, kDosEnd + 1);
    if (found > 0 && Held(o.fd_, kPendingByte, 1) > 0) {
      DropLock(o.fd_, kTransfers, kDosEnd);
      o.single_ = true;
    } else {
      o.burst_ = true;
      o.test_each_ = found != 0;
      Opens().bursting.push_back(&o);
      if (!o.test_each_) return kOk;
      if (position() < 0 || !InSpace(std::uint64_t(start), length, &from, &size)) return kOk;
      return Held(o.fd_, kEstablishedLocks + from, size) > 0 ? kErrLockViolation : kOk;
    }
  }
  // One transfer, announced on its own range while it runs.
  if (position() < 0 || !InSpace(std::uint64_t(start), length, &from, &size)) return kOk;
  if (SetLock(o.fd_, kTransfers + from, size, F_RDLCK) != 0) return kErrLockViolation;
  if (Held(o.fd_, kEstablishedLocks + from, size) != 0) {
    DropLock(o.fd_, kTransfers + from, size);
    return kErrLockViolation;
  }
  start_ = from;
  length_ = static_cast<std::uint64_t>(size);
  announced_ = true;
  return kOk;
}

Transfer::~Transfer() {
  if (announced_) DropLock(open_.fd_, kTransfers + start_, static_cast<off_t>(length_));
}

// --- Changes of a file.

FileChange::~FileChange() {
  if (fd_ >= 0) close(fd_);
}

u16 FileChange::Begin(const std::string& path, LockFailure* failure) {
  fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ELOOP) return kErrFileNotFound;
    return kErrAccessDenied;  // a file this user may not read: its opens cannot be seen
  }
  if (SetLock(fd_, kChangeByte, 1, F_RDLCK) != 0) {
    return Failed(errno, kErrAccessDenied, failure);
  }
  int open = Held(fd_, kShareArea, 2 * kModes);
  if (open < 0) return Failed(errno, kErrAccessDenied, failure);
  return open ? kErrAccessDenied : kOk;
}

bool HostRangeLocked(const std::string& host_path, u32 offset, u32 length) {
  int fd = open(host_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  off_t from = 0, size = 0;
  bool held = InSpace(offset, length == 0 ? 1 : length, &from, &size) &&
              Held(fd, kEstablishedLocks + from, size) > 0;
  close(fd);
  return held;
}

}  // namespace dos
