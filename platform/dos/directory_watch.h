// Host directories kept in memory and in step with the host.
#pragma once

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace dos {

// This host process's id (kept, and taken again in a forked child).
pid_t HostPid();

// Host directories that a process reads once, when first asked for, and
// then keeps: a kernel change watch on each reports every name that any
// process creates, removes or moves there. At most kMaxWatched are watched
// at once; past that every watch is dropped and directories are read again
// as they are asked for. A forked child makes a watch of its own.
//
// Contents is what is kept of one directory:
//   bool Read(const std::string& path);   // false when it cannot be read
//   void Change(const std::string& path, const std::string& name, uint32_t mask);
// Change gets each name created, removed or moved in or out with the
// event's mask (IN_CREATE, IN_MOVED_TO, IN_DELETE or IN_MOVED_FROM, and
// IN_ISDIR for a directory).
template <class Contents>
class DirectoryWatch {
 public:
  static constexpr std::size_t kMaxWatched = 64;

  struct Directory {
    dev_t dev = 0;
    ino_t ino = 0;
    int wd = -1;
    std::uint64_t serial = 0;  // tells it from an earlier watch that had its wd
    std::string path;          // the path it was first asked for by
    Contents contents;
  };

  // What a path that reaches a directory already watched under another
  // path gets: that directory as it is kept, or the directory read afresh
  // and kept under the new path.
  enum class Alias { kShare, kReadAgain };

  explicit DirectoryWatch(Alias alias) : alias_(alias) {}
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;
  ~DirectoryWatch() {
    if (fd_ >= 0) close(fd_);
  }

  // False once the host has refused a watch: nothing is kept then.
  bool Available() const { return !failed_; }

  // The directory at path, whose state st the caller has just taken;
  // nullptr when it cannot be watched (no watch left, a file system without
  // them) or read. It stays valid until the next call.
  Directory* Get(const std::string& path, const struct stat& st) {
    if (!Ready()) return nullptr;
    Drain();
    auto w = wd_of_path_.find(path);
    if (w != wd_of_path_.end()) {
      Directory& d = by_wd_[w->second];
      if (d.dev == st.st_dev && d.ino == st.st_ino) return &d;
      Forget(w->second);  // the path names another directory now
    }
    if (by_wd_.size() >= kMaxWatched) Clear();
    // The watch comes first, so that no change made while the directory is
    // read goes unseen.
    int wd = inotify_add_watch(fd_, path.c_str(), kWatchMask);
    if (wd < 0) return nullptr;
    if (by_wd_.count(wd)) {
      if (alias_ == Alias::kShare) {
        Directory& d = by_wd_[wd];
        return d.dev == st.st_dev && d.ino == st.st_ino ? &d : nullptr;
      }
      Forget(wd);
      wd = inotify_add_watch(fd_, path.c_str(), kWatchMask);
      if (wd < 0) return nullptr;
    }
    Directory d;
    d.dev = st.st_dev;
    d.ino = st.st_ino;
    d.wd = wd;
    d.serial = next_serial_++;
    d.path = path;
    if (!d.contents.Read(path)) {
      inotify_rm_watch(fd_, wd);
      return nullptr;
    }
    by_wd_[wd] = std::move(d);
    wd_of_path_[path] = wd;
    Drain();
    auto it = by_wd_.find(wd);
    return it == by_wd_.end() ? nullptr : &it->second;
  }

  // Applies the changes reported since the last call; false when this
  // process has no watch (and so keeps nothing).
  bool Drain() {
    if (fd_ < 0 || owner_ != HostPid()) return false;
    alignas(inotify_event) char buf[16384];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return true;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->mask & IN_Q_OVERFLOW) {
          Clear();
          continue;
        }
        auto it = by_wd_.find(ev->wd);
        if (it == by_wd_.end()) continue;
        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
          Forget(ev->wd);
          continue;
        }
        if (ev->len == 0) continue;
        it->second.contents.Change(it->second.path, std::string(ev->name), ev->mask);
      }
    }
  }

  // The directory watched as wd, as the last Get or Drain left it.
  const Directory* Watched(int wd) const {
    auto it = by_wd_.find(wd);
    return it == by_wd_.end() ? nullptr : &it->second;
  }

 private:
  static constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

  // The watch of this process, made when there is none.
  bool Ready() {
    if (failed_) return false;
    if (fd_ >= 0 && owner_ != HostPid()) {
      // A forked child shares the parent's watch: it must neither read the
      // parent's changes nor remove its watches.
      close(fd_);
      fd_ = -1;
      by_wd_.clear();
      wd_of_path_.clear();
    }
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

  void Forget(int wd) {
    auto it = by_wd_.find(wd);
    if (it == by_wd_.end()) return;
    wd_of_path_.erase(it->second.path);
    inotify_rm_watch(fd_, wd);
    by_wd_.erase(it);
  }

  void Clear() {
    for (auto& entry : by_wd_) inotify_rm_watch(fd_, entry.first);
    by_wd_.clear();
    wd_of_path_.clear();
  }

  Alias alias_;
  int fd_ = -1;
  pid_t owner_ = 0;  // the process whose watch fd_ is
  bool failed_ = false;
  std::uint64_t next_serial_ = 1;
  std::map<int, Directory> by_wd_;
  std::map<std::string, int> wd_of_path_;
};

}  // namespace dos
