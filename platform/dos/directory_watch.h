// Host directories kept in memory while something shows them to be current.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dos {

// This host process's id (kept, and taken again in a forked child).
pid_t HostPid();

// What shows that a directory's names have changed where no watch reports
// it: its own change and modification times, its size and its link count.
struct DirectoryTimes {
  struct timespec mtime {};
  struct timespec ctime {};
  off_t size = 0;
  nlink_t nlink = 0;

  static DirectoryTimes Of(const struct stat& st);
  bool operator==(const DirectoryTimes& o) const;
  bool operator!=(const DirectoryTimes& o) const { return !(*this == o); }
};

// Whether the kernel itself makes every change to the file system of the
// open directory fd, and so reports each one to a watch: a local disk or
// memory file system of a known kind. Network and FUSE file systems (NFS,
// SMB, 9p, virtiofs, sshfs and the like), overlays (whose lower layers
// change unseen) and every kind not known here do not: a watch there
// reports only the changes made through this host's mount.
bool ReportsEveryChange(int fd);

// Whether a directory read at read_at (the host's real-time clock, taken
// before the read began), whose state was st before and after the read,
// would show any later change in its times: its last change lies further
// back than its times' granularity, so that no later change can be given
// the same times. local: its times come from this host's clock (else from
// a server's, whose clock may be off by a little).
bool TimesSettled(const struct stat& st, const struct timespec& read_at, bool local);

// Host directories that a process reads when asked for and keeps as long
// as something guarantees that they are current:
//  - on a file system whose kernel reports every change (ReportsEveryChange),
//    a kernel change watch on a directory that has been read several times
//    (kReadsBeforeWatch, and kEntriesBeforeWatch names read from it): the
//    watch reports every name that any process creates, removes or moves
//    there. A short run that reads each directory once or twice sets no
//    watch, and so pays nothing for taking watches down when it ends.
//  - elsewhere, and on any file system until a watch is set, a directory
//    read after its last change had settled (TimesSettled) is kept while
//    its times (DirectoryTimes), taken at each use, stay as they were.
// Any other directory is read afresh at each use. At most kMaxWatched are
// watched and kMaxKept kept without a watch; past that the oldest
// arrangement is dropped and directories are read again as they are asked
// for. A forked child makes a watch of its own.
//
// Contents is what is kept of one directory:
//   void Add(const std::string& path, const dirent& entry);  // each entry read
//   void Change(const std::string& path, const std::string& name, uint32_t mask);
// Change gets each name created, removed or moved in or out of a watched
// directory with the event's mask (IN_CREATE, IN_MOVED_TO, IN_DELETE or
// IN_MOVED_FROM, and IN_ISDIR for a directory).
template <class Contents>
class DirectoryWatch {
 public:
  static constexpr std::size_t kMaxWatched = 64;
  static constexpr std::size_t kMaxKept = 256;
  static constexpr int kReadsBeforeWatch = 3;
  // Each read counts its entries and kReadCost more, for the calls it makes.
  static constexpr std::size_t kEntriesBeforeWatch = 32768;
  static constexpr std::size_t kReadCost = 64;

  struct Directory {
    dev_t dev = 0;
    ino_t ino = 0;
    DirectoryTimes times;      // when it was read
    int wd = -1;               // its watch; -1 when it has none
    bool kept = false;         // shown current at each use: watched, or by its times
    std::uint64_t serial = 0;  // tells it from an earlier one read at the same place
    std::string path;          // the path it was first asked for by
    Contents contents;
  };

  // What a path that reaches a directory already kept under another path
  // gets: that directory as it is kept, or the directory read afresh and
  // kept under the new path.
  enum class Alias { kShare, kReadAgain };

  explicit DirectoryWatch(Alias alias) : alias_(alias) {}
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;
  ~DirectoryWatch() {
    if (fd_ >= 0) close(fd_);
  }

  // The directory at path, whose state st the caller has just taken, as it
  // is now; nullptr when it cannot be read. A directory that is not kept
  // (kept false) is this call's own read. It stays valid until the next call.
  Directory* Get(const std::string& path, const struct stat& st) {
    Drain();
    if (Directory* d = Known(path, st)) return d;
    return Read(path, true);
  }

  // Applies the changes that watches have reported since the last call.
  void Drain() {
    if (fd_ < 0) return;
    if (owner_ != HostPid()) {
      LeaveParentsWatch();
      return;
    }
    alignas(inotify_event) char buf[16384];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->mask & IN_Q_OVERFLOW) {
          DropWatched();
          continue;
        }
        auto it = of_wd_.find(ev->wd);
        if (it == of_wd_.end()) continue;
        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
          Forget(it->second);
          continue;
        }
        if (ev->len == 0) continue;
        Directory& d = dirs_.at(it->second);
        d.contents.Change(d.path, std::string(ev->name), ev->mask);
      }
    }
  }

  // The directory watched as wd, as the last Get or Drain left it.
  const Directory* Watched(int wd) const {
    auto it = of_wd_.find(wd);
    return it == of_wd_.end() ? nullptr : &dirs_.at(it->second);
  }

  // How many directories this process watches now.
  std::size_t WatchCount() const { return fd_ >= 0 && owner_ == HostPid() ? of_wd_.size() : 0; }

 private:
  static constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  using Identity = std::pair<dev_t, ino_t>;
  // How often a directory has been read (while it has no watch).
  struct Reads {
    int count = 0;
    std::size_t entries = 0;
  };

  // A kept directory at path (or, shared, the same directory kept under
  // another path) that is still current: watched, or with the times it had.
  Directory* Known(const std::string& path, const struct stat& st) {
    auto p = of_path_.find(path);
    if (p != of_path_.end()) {
      Directory& d = dirs_.at(p->second);
      if (Current(d, st)) return &d;
      Forget(p->second);  // changed, or the path names another directory now
    }
    if (alias_ != Alias::kShare) return nullptr;
    auto i = of_id_.find(Identity(st.st_dev, st.st_ino));
    if (i == of_id_.end()) return nullptr;
    Directory& d = dirs_.at(i->second);
    if (!Current(d, st)) {
      Forget(i->second);
      return nullptr;
    }
    of_path_[path] = i->second;
    paths_[i->second].push_back(path);
    return &d;
  }

  static bool Current(const Directory& d, const struct stat& st) {
    if (d.dev != st.st_dev || d.ino != st.st_ino) return false;
    return d.wd >= 0 || d.times == DirectoryTimes::Of(st);
  }

  // Reads the directory at path and keeps it where it can be kept; with
  // watch, a watch is set first where it is due.
  Directory* Read(const std::string& path, bool watch) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat before;
    if (fstat(fd, &before) != 0) {
      close(fd);
      return nullptr;
    }
    const Identity id(before.st_dev, before.st_ino);
    const bool local = ReportsEveryChange(fd);
    Reads& reads = reads_[id];
    int wd = -1;
    if (watch && local && reads.count >= kReadsBeforeWatch &&
        reads.entries >= kEntriesBeforeWatch) {
      // The watch comes first, so that no change made while the directory
      // is read goes unseen.
      wd = Watch(fd, path);
    }
    struct timespec read_at {};
    clock_gettime(CLOCK_REALTIME, &read_at);
    DIR* dir = fdopendir(fd);
    if (!dir) {
      close(fd);
      if (wd >= 0) inotify_rm_watch(fd_, wd);
      return nullptr;
    }
    Directory d;
    d.dev = before.st_dev;
    d.ino = before.st_ino;
    d.wd = wd;
    d.serial = next_serial_++;
    d.path = path;
    std::size_t entries = 0;
    while (const dirent* e = readdir(dir)) {
      d.contents.Add(path, *e);
      ++entries;
    }
    struct stat after;
    bool same = fstat(dirfd(dir), &after) == 0 && after.st_dev == before.st_dev &&
                after.st_ino == before.st_ino;
    closedir(dir);
    d.times = DirectoryTimes::Of(same ? after : before);
    same = same && DirectoryTimes::Of(before) == d.times;
    d.kept = wd >= 0 || (same && TimesSettled(after, read_at, local));
    if (wd < 0) {
      if (reads_.size() >= kMaxReadsKnown) reads_.clear();
      Reads& counted = reads_[id];
      ++counted.count;
      counted.entries += entries + kReadCost;
    } else {
      reads_.erase(id);
    }
    if (!d.kept) {
      transient_ = std::move(d);
      return &transient_;
    }
    return Keep(std::move(d), watch);
  }

  Directory* Keep(Directory d, bool watch) {
    if (d.wd < 0 && dirs_.size() - of_wd_.size() >= kMaxKept) DropUnwatched();
    const std::uint64_t serial = d.serial;
    const int wd = d.wd;
    const std::string path = d.path;
    if (alias_ == Alias::kShare) {
      auto old = of_id_.find(Identity(d.dev, d.ino));
      if (old != of_id_.end()) Forget(old->second);
      of_id_[Identity(d.dev, d.ino)] = serial;
    }
    auto old = of_path_.find(path);
    if (old != of_path_.end()) Forget(old->second);
    dirs_.emplace(serial, std::move(d));
    of_path_[path] = serial;
    paths_[serial].push_back(path);
    if (wd < 0) return &dirs_.at(serial);
    of_wd_[wd] = serial;
    Drain();  // what changed while it was read
    auto it = dirs_.find(serial);
    if (it != dirs_.end()) return &it->second;
    // Gone or moved while it was read: what the path names now, read once.
    return watch ? Read(path, false) : nullptr;
  }

  // A watch on the directory open as fd (at path); -1 when none can be had.
  int Watch(int fd, const std::string& path) {
    if (!Ready()) return -1;
    if (of_wd_.size() >= kMaxWatched) DropWatched();
    // Through the descriptor, so that the watch is on the directory about
    // to be read even when path names another one by now.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int wd = inotify_add_watch(fd_, self.c_str(), kWatchMask);
    if (wd < 0 && errno == ENOENT) wd = inotify_add_watch(fd_, path.c_str(), kWatchMask);
    if (wd < 0) return -1;
    auto it = of_wd_.find(wd);
    if (it != of_wd_.end()) {
      // Watched already under another path: that one is read again.
      Forget(it->second);
      wd = inotify_add_watch(fd_, self.c_str(), kWatchMask);
      if (wd < 0 && errno == ENOENT) wd = inotify_add_watch(fd_, path.c_str(), kWatchMask);
    }
    return wd;
  }

  // The watch of this process, made when there is none.
  bool Ready() {
    if (failed_) return false;
    if (fd_ >= 0 && owner_ != HostPid()) LeaveParentsWatch();
    if (fd_ < 0) {
      owner_ = HostPid();
      fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd_ < 0) {
        failed_ = true;
        return false;
      }
    }
    return true;
  }

  // A forked child shares the parent's watch: it must neither read the
  // parent's changes nor remove its watches, and what those watches kept
  // may be stale for it.
  void LeaveParentsWatch() {
    close(fd_);
    fd_ = -1;
    std::vector<std::uint64_t> watched;
    for (const auto& entry : of_wd_) watched.push_back(entry.second);
    of_wd_.clear();
    for (std::uint64_t serial : watched) Forget(serial);
  }

  void Forget(std::uint64_t serial) {
    auto it = dirs_.find(serial);
    if (it == dirs_.end()) return;
    Directory& d = it->second;
    for (const std::string& path : paths_[serial]) {
      auto p = of_path_.find(path);
      if (p != of_path_.end() && p->second == serial) of_path_.erase(p);
    }
    paths_.erase(serial);
    auto id = of_id_.find(Identity(d.dev, d.ino));
    if (id != of_id_.end() && id->second == serial) of_id_.erase(id);
    if (d.wd >= 0) {
      auto w = of_wd_.find(d.wd);
      if (w != of_wd_.end() && w->second == serial) {
        of_wd_.erase(w);
        if (fd_ >= 0 && owner_ == HostPid()) inotify_rm_watch(fd_, d.wd);
      }
    }
    dirs_.erase(it);
  }

  void DropWatched() {
    std::vector<std::uint64_t> watched;
    for (const auto& entry : of_wd_) watched.push_back(entry.second);
    for (std::uint64_t serial : watched) Forget(serial);
  }

  void DropUnwatched() {
    std::vector<std::uint64_t> unwatched;
    for (const auto& entry : dirs_) {
      if (entry.second.wd < 0) unwatched.push_back(entry.first);
    }
    for (std::uint64_t serial : unwatched) Forget(serial);
  }

  static constexpr std::size_t kMaxReadsKnown = 4096;

  Alias alias_;
  int fd_ = -1;
  pid_t owner_ = 0;  // the process whose watch fd_ is
  bool failed_ = false;
  std::uint64_t next_serial_ = 1;
  std::map<std::uint64_t, Directory> dirs_;  // every kept directory, by serial
  std::map<std::uint64_t, std::vector<std::string>> paths_;  // the paths that reach each
  std::map<std::string, std::uint64_t> of_path_;
  std::map<Identity, std::uint64_t> of_id_;  // shared only
  std::map<int, std::uint64_t> of_wd_;
  std::map<Identity, Reads> reads_;
  Directory transient_;  // the last directory read and not kept
};

}  // namespace dos
