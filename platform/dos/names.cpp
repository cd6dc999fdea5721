// The index of host names for case-insensitive lookups.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/ascii.h"
#include "dos/impl.h"

namespace dos {

namespace {

constexpr std::size_t kMaxWatched = 64;  // directories indexed at once
constexpr std::size_t kMaxCachedDirectories = 256;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Reads a directory, calling add for each name.
template <typename F>
bool ReadNames(const std::string& dir, F add) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) add(std::string(e->d_name));
  closedir(d);
  return true;
}

}  // namespace

NameIndex::~NameIndex() {
  if (fd_ >= 0) close(fd_);
}

void NameIndex::Clear() {
  for (auto& [wd, entry] : by_wd_) inotify_rm_watch(fd_, wd);
  by_wd_.clear();
  wd_of_dir_.clear();
}

void NameIndex::Forget(int wd) {
  auto it = by_wd_.find(wd);
  if (it == by_wd_.end()) return;
  wd_of_dir_.erase(it->second.dir);
  inotify_rm_watch(fd_, wd);
  by_wd_.erase(it);
}

// Applies the changes reported since the last lookup.
void NameIndex::Drain() {
  alignas(inotify_event) char buf[16384];
  while (true) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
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
      std::string name(ev->name);
      Names& same = it->second.by_lower[LowerAscii(name)];
      ++same.changes;
      if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
        if (std::find(same.hosts.begin(), same.hosts.end(), name) == same.hosts.end()) {
          same.hosts.push_back(name);
        }
      } else if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
        same.hosts.erase(std::remove(same.hosts.begin(), same.hosts.end(), name),
                         same.hosts.end());
      }
    }
  }
}

// The watch of this process, made when there is none.
bool NameIndex::Ready() {
  if (failed_) return false;
  if (fd_ >= 0 && owner_ != HostPid()) {
    // A forked child shares the parent's watch: it must neither read the
    // parent's changes nor remove its watches.
    close(fd_);
    fd_ = -1;
    by_wd_.clear();
    wd_of_dir_.clear();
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

NameIndex::Entry* NameIndex::Indexed(const std::string& dir) {
  struct stat st;
  if (failed_ || stat(dir.c_str(), &st) != 0) return nullptr;
  if (!Ready()) return nullptr;
  Drain();
  auto w = wd_of_dir_.find(dir);
  if (w != wd_of_dir_.end()) {
    Entry& e = by_wd_[w->second];
    if (e.dev == st.st_dev && e.ino == st.st_ino) return &e;
    Forget(w->second);  // the path names another directory now
  }
  if (by_wd_.size() >= kMaxWatched) Clear();
  // The watch comes first, so that no change made while the directory is
  // read goes unseen.
  int wd = inotify_add_watch(fd_, dir.c_str(), kWatchMask);
  if (wd < 0) return nullptr;
  if (by_wd_.count(wd)) {
    // Another path reaches the same directory: its index serves.
    Entry& e = by_wd_[wd];
    return e.dev == st.st_dev && e.ino == st.st_ino ? &e : nullptr;
  }
  Entry e;
  e.dev = st.st_dev;
  e.ino = st.st_ino;
  e.wd = wd;
  e.serial = next_serial_++;
  e.dir = dir;
  bool ok = ReadNames(dir, [&e](const std::string& n) {
    std::vector<std::string>& v = e.by_lower[LowerAscii(n)].hosts;
    if (std::find(v.begin(), v.end(), n) == v.end()) v.push_back(n);
  });
  if (!ok) {
    inotify_rm_watch(fd_, wd);
    return nullptr;
  }
  by_wd_[wd] = std::move(e);
  wd_of_dir_[dir] = wd;
  Drain();
  auto it = by_wd_.find(wd);
  return it == by_wd_.end() ? nullptr : &it->second;
}

bool NameIndex::Find(const std::string& dir, const std::string& name, std::string* host_name,
                     Stamp* stamp) {
  const std::string key = LowerAscii(name);
  std::vector<std::string> found;
  if (stamp) *stamp = Stamp();
  if (Entry* e = Indexed(dir)) {
    auto it = e->by_lower.find(key);
    if (it != e->by_lower.end()) found = it->second.hosts;
    if (stamp && it != e->by_lower.end()) {
      *stamp = Stamp{Stamp::kIndexed, e->wd, e->serial, key, it->second.changes};
    }
  } else if (!ReadNames(dir, [&](const std::string& n) {
               if (LowerAscii(n) == key) found.push_back(n);
             })) {
    return false;
  }
  if (found.empty()) return false;
  *host_name = *std::min_element(found.begin(), found.end());
  return true;
}

bool NameIndex::Unchanged(const std::vector<Stamp>& stamps) {
  bool drained = false;
  for (const Stamp& s : stamps) {
    if (s.kind == Stamp::kExact) continue;
    if (s.kind != Stamp::kIndexed) return false;
    if (!drained) {
      if (fd_ < 0 || owner_ != HostPid()) return false;
      Drain();
      drained = true;
    }
    auto e = by_wd_.find(s.wd);
    if (e == by_wd_.end() || e->second.serial != s.serial) return false;
    auto names = e->second.by_lower.find(s.key);
    if (names == e->second.by_lower.end() || names->second.changes != s.changes) return false;
  }
  return true;
}

std::string DirectoryCache::Key(const std::string& root, const std::vector<std::string>& parts,
                                std::size_t count) {
  std::string key = root;
  for (std::size_t i = 0; i < count; ++i) {
    key += '\0';
    key += parts[i];
  }
  return key;
}

bool DirectoryCache::Find(NameIndex& names, const std::string& root,
                          const std::vector<std::string>& parts, std::size_t count,
                          std::string* dir) {
  auto it = entries_.find(Key(root, parts, count));
  if (it == entries_.end()) return false;
  const Entry& e = it->second;
  struct stat st;
  if (!names.Unchanged(e.stamps) || stat(e.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_dev != e.dev || st.st_ino != e.ino) {
    entries_.erase(it);
    return false;
  }
  *dir = e.dir;
  return true;
}

bool DirectoryCache::FindUnchecked(const std::string& root, const std::vector<std::string>& parts,
                                   std::size_t count, std::string* dir) const {
  auto it = entries_.find(Key(root, parts, count));
  if (it == entries_.end()) return false;
  for (const NameIndex::Stamp& s : it->second.stamps) {
    if (s.kind != NameIndex::Stamp::kExact) return false;
  }
  *dir = it->second.dir;
  return true;
}

void DirectoryCache::Store(const std::string& root, const std::vector<std::string>& parts,
                           std::size_t count, const std::string& dir, const struct stat& st,
                           std::vector<NameIndex::Stamp> stamps) {
  for (const NameIndex::Stamp& s : stamps) {
    if (s.kind == NameIndex::Stamp::kNone) return;
  }
  if (entries_.size() >= kMaxCachedDirectories) entries_.clear();
  entries_[Key(root, parts, count)] = Entry{dir, st.st_dev, st.st_ino, std::move(stamps)};
}

}  // namespace dos
