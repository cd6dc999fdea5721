// The index of host names for case-insensitive lookups.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>

#include "dos/ascii.h"
#include "dos/impl.h"

namespace dos {

namespace {

constexpr std::size_t kMaxCachedDirectories = 256;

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

bool NameIndex::Folded::Read(const std::string& path) {
  return ReadNames(path, [this](const std::string& n) {
    std::vector<std::string>& v = by_lower[LowerAscii(n)].hosts;
    if (std::find(v.begin(), v.end(), n) == v.end()) v.push_back(n);
  });
}

void NameIndex::Folded::Change(const std::string&, const std::string& name, std::uint32_t mask) {
  Names& same = by_lower[LowerAscii(name)];
  ++same.changes;
  if (mask & (IN_CREATE | IN_MOVED_TO)) {
    if (std::find(same.hosts.begin(), same.hosts.end(), name) == same.hosts.end()) {
      same.hosts.push_back(name);
    }
  } else if (mask & (IN_DELETE | IN_MOVED_FROM)) {
    same.hosts.erase(std::remove(same.hosts.begin(), same.hosts.end(), name), same.hosts.end());
  }
}

NameIndex::Watch::Directory* NameIndex::Indexed(const std::string& dir) {
  struct stat st;
  if (!watch_.Available() || stat(dir.c_str(), &st) != 0) return nullptr;
  return watch_.Get(dir, st);
}

bool NameIndex::Find(const std::string& dir, const std::string& name, std::string* host_name,
                     Stamp* stamp) {
  const std::string key = LowerAscii(name);
  std::vector<std::string> found;
  if (stamp) *stamp = Stamp();
  if (Watch::Directory* e = Indexed(dir)) {
    const auto& by_lower = e->contents.by_lower;
    auto it = by_lower.find(key);
    if (it != by_lower.end()) found = it->second.hosts;
    if (stamp && it != by_lower.end()) {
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
      if (!watch_.Drain()) return false;
      drained = true;
    }
    const Watch::Directory* e = watch_.Watched(s.wd);
    if (!e || e->serial != s.serial) return false;
    auto names = e->contents.by_lower.find(s.key);
    if (names == e->contents.by_lower.end() || names->second.changes != s.changes) return false;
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
