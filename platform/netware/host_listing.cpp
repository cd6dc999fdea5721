#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "netware/lan_internal.h"

namespace netware {
namespace internal {

namespace {

constexpr std::size_t kMaxWatched = 64;  // directories kept at once
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The kind of a directory entry, following symbolic links; false when it
// cannot be told (a dangling link, an entry gone again).
bool KindOf(const std::string& dir, const std::string& name, unsigned char d_type,
            bool* is_directory) {
  if (d_type == DT_DIR || d_type == DT_REG) {
    *is_directory = d_type == DT_DIR;
    return true;
  }
  struct stat st;
  if (stat(JoinHost(dir, name).c_str(), &st) != 0) return false;
  *is_directory = S_ISDIR(st.st_mode);
  return true;
}

}  // namespace

bool IsValid83(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  if (ext.find('.') != std::string::npos) return false;
  for (unsigned char c : base + ext) {
    if (c >= 0x80 || std::isalnum(c)) continue;
    if (!std::strchr("!#$%&'()-@^_`{}~", c) || c == 0) return false;
  }
  return true;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

void HostListings::Directory::Add(const std::string& name, bool is_directory) {
  std::string upper = UpperAscii(name);
  auto& variants = by_upper_[upper];
  for (auto& v : variants) {
    if (v.host == name) {
      v.is_directory = is_directory;
      Choose(upper);
      return;
    }
  }
  variants.push_back({name, is_directory});
  Choose(upper);
}

void HostListings::Directory::Remove(const std::string& name) {
  std::string upper = UpperAscii(name);
  auto it = by_upper_.find(upper);
  if (it == by_upper_.end()) return;
  auto& variants = it->second;
  variants.erase(std::remove_if(variants.begin(), variants.end(),
                                [&](const HostChild& v) { return v.host == name; }),
                 variants.end());
  if (variants.empty()) by_upper_.erase(it);
  Choose(upper);
}

// Of the host names that differ only in case, DOS sees the smallest in
// byte order.
void HostListings::Directory::Choose(const std::string& upper) {
  auto it = by_upper_.find(upper);
  if (it == by_upper_.end()) {
    listing.erase(upper);
    return;
  }
  listing[upper] =
      *std::min_element(it->second.begin(), it->second.end(),
                        [](const HostChild& a, const HostChild& b) { return a.host < b.host; });
}

bool HostListings::Directory::Read(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    bool is_directory = false;
    if (!IsValid83(name) || !KindOf(path, name, e->d_type, &is_directory)) continue;
    Add(name, is_directory);
  }
  closedir(d);
  return true;
}

HostListings::~HostListings() {
  if (fd_ >= 0) close(fd_);
}

void HostListings::Clear() {
  for (auto& [wd, directory] : by_wd_) inotify_rm_watch(fd_, wd);
  by_wd_.clear();
  wd_of_dir_.clear();
}

void HostListings::Forget(int wd) {
  auto it = by_wd_.find(wd);
  if (it == by_wd_.end()) return;
  wd_of_dir_.erase(it->second.path);
  inotify_rm_watch(fd_, wd);
  by_wd_.erase(it);
}

// Applies the changes reported since the last use.
void HostListings::Drain() {
  alignas(inotify_event) char buf[16384];
  for (;;) {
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
      if (!IsValid83(name)) continue;
      Directory& directory = it->second;
      if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
        directory.Remove(name);
      } else if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
        bool is_directory = (ev->mask & IN_ISDIR) != 0;
        if (is_directory || KindOf(directory.path, name, DT_UNKNOWN, &is_directory)) {
          directory.Add(name, is_directory);
        }
      }
    }
  }
}

const HostListings::Listing* HostListings::Get(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  if (fd_ >= 0 && owner_ != getpid()) {
    // A forked child shares the parent's watch: it must neither read the
    // parent's changes nor remove its watches.
    close(fd_);
    fd_ = -1;
    by_wd_.clear();
    wd_of_dir_.clear();
  }
  if (fd_ < 0 && !failed_) {
    owner_ = getpid();
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    failed_ = fd_ < 0;
  }
  if (failed_) return Unwatched(path);
  Drain();
  auto w = wd_of_dir_.find(path);
  if (w != wd_of_dir_.end()) {
    Directory& directory = by_wd_[w->second];
    if (directory.dev == st.st_dev && directory.ino == st.st_ino) return &directory.listing;
    Forget(w->second);  // the path names another directory now
  }
  if (by_wd_.size() >= kMaxWatched) Clear();
  // The watch comes first, so that no change made while the directory is
  // read goes unseen.
  int wd = inotify_add_watch(fd_, path.c_str(), kWatchMask);
  if (wd < 0) return Unwatched(path);
  if (by_wd_.count(wd)) {
    // Another path reaches the same directory: it is read afresh under this one.
    Forget(wd);
    wd = inotify_add_watch(fd_, path.c_str(), kWatchMask);
    if (wd < 0) return Unwatched(path);
  }
  Directory directory;
  directory.dev = st.st_dev;
  directory.ino = st.st_ino;
  directory.path = path;
  if (!directory.Read(path)) {
    inotify_rm_watch(fd_, wd);
    return nullptr;
  }
  by_wd_[wd] = std::move(directory);
  wd_of_dir_[path] = wd;
  Drain();
  auto it = by_wd_.find(wd);
  return it == by_wd_.end() ? Unwatched(path) : &it->second.listing;
}

const HostListings::Listing* HostListings::Unwatched(const std::string& path) {
  unwatched_ = Directory();
  unwatched_.path = path;
  return unwatched_.Read(path) ? &unwatched_.listing : nullptr;
}

bool HostListings::Find(const std::string& dir, const std::string& upper, HostChild* child) {
  const Listing* listing = Get(dir);
  if (!listing) return false;
  auto it = listing->find(upper);
  if (it == listing->end()) return false;
  *child = it->second;
  return true;
}

u16 HostListings::Number(const std::string& path, const std::string& upper) {
  Numbers& numbers = numbers_[path];
  auto it = numbers.of.find(upper);
  if (it != numbers.of.end()) return it->second;
  if (numbers.names.size() >= 0xFFFF) return 0;
  numbers.names.push_back(upper);
  u16 number = u16(numbers.names.size());
  numbers.of.emplace(upper, number);
  return number;
}

bool HostListings::Named(const std::string& path, u16 number, std::string* upper) const {
  auto it = numbers_.find(path);
  if (it == numbers_.end() || number == 0 || number > it->second.names.size()) return false;
  *upper = it->second.names[number - 1];
  return true;
}

}  // namespace internal
}  // namespace netware
