// The index of host names for case-insensitive lookups.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>

#include "dos/ascii.h"
#include "dos/names.h"

namespace dos {

namespace {

// Resolves names case-insensitively against host directories and remembers resolved directory
// paths. Directory entries and inotify events feed lists of host spellings grouped under their
// lower-case form; a lookup picks one spelling and can hand back a stamp of what it relied on. The
// path cache stores those stamps with each result and has them checked again before reuse, so a
// cached path is dropped once a name it depended on has changed.
constexpr std::size_t kMaxCachedDirectories = 256;

}  // namespace

void NameIndex::Folded::Add(const std::string&, const dirent& entry) {
  const std::string n = entry.d_name;
  std::vector<std::string>& v = by_lower[LowerAscii(n)].hosts;
  if (std::find(v.begin(), v.end(), n) == v.end()) v.push_back(n);
}

void NameIndex::Folded::Change(const std::string&, const std::string& name, std::uint32_t mask) {
  Names& same = by_lower[LowerAscii(name)];
  // Counts every event for the name, whatever its mask: a delete followed by a create leaves the
  // same spellings but still invalidates older stamps.
  ++same.changes;
  if (mask & (IN_CREATE | IN_MOVED_TO)) {
    if (std::find(same.hosts.begin(), same.hosts.end(), name) == same.hosts.end()) {
      same.hosts.push_back(name);
    }
  } else if (mask & (IN_DELETE | IN_MOVED_FROM)) {
    // The entry stays even when its last spelling goes, so its count carries on instead of
    // restarting at a value an old stamp might hold.
    same.hosts.erase(std::remove(same.hosts.begin(), same.hosts.end(), name), same.hosts.end());
  }
}

bool NameIndex::Find(const std::string& dir, const std::string& name, std::string* host_name,
                     Stamp* stamp) {
  if (stamp) *stamp = Stamp();
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return false;
  const Watch::Directory* e = watch_.Get(dir, st);
  if (!e) return false;
  const std::string key = LowerAscii(name);
  auto it = e->contents.by_lower.find(key);
  if (it == e->contents.by_lower.end() || it->second.hosts.empty()) return false;
  // Several spellings may match; the smallest in byte order wins, so README is chosen over Readme
  // whatever order the directory lists them in.
  const std::vector<std::string>& found = it->second.hosts;
  *host_name = *std::min_element(found.begin(), found.end());
  if (stamp && e->kept) {
    if (e->wd >= 0) {
      stamp->kind = Stamp::kIndexed;
      stamp->wd = e->wd;
      stamp->serial = e->serial;
      stamp->key = key;
      stamp->changes = it->second.changes;
    } else {
      stamp->kind = Stamp::kSettled;
      stamp->dir = dir;
      stamp->dev = e->dev;
      stamp->ino = e->ino;
      stamp->times = e->times;
    }
  }
  return true;
}

bool NameIndex::Unchanged(const std::vector<Stamp>& stamps) {
  bool drained = false;
  for (const Stamp& s : stamps) {
    if (s.kind == Stamp::kExact) continue;
    if (s.kind == Stamp::kSettled) {
      struct stat st;
      if (stat(s.dir.c_str(), &st) != 0 || st.st_dev != s.dev || st.st_ino != s.ino ||
          DirectoryTimes::Of(st) != s.times) {
        return false;
      }
      continue;
    }
    if (s.kind != Stamp::kIndexed) return false;
    // Pending events must be applied before counts are compared; once per call serves all stamps.
    if (!drained) {
      watch_.Drain();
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
    // The NUL, which no host name can contain, keeps the parts apart: "ab", "c" and "a", "bc" give
    // different keys.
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
  // Only exact stamps pass, since nothing is verified here; the directory itself may have gone.
  for (const NameIndex::Stamp& s : it->second.stamps) {
    if (s.kind != NameIndex::Stamp::kExact) return false;
  }
  *dir = it->second.dir;
  return true;
}

void DirectoryCache::Store(const std::string& root, const std::vector<std::string>& parts,
                           std::size_t count, const std::string& dir, const struct stat& st,
                           std::vector<NameIndex::Stamp> stamps) {
  // Unchanged rejects such a stamp every time, so the entry could never be used.
  for (const NameIndex::Stamp& s : stamps) {
    if (s.kind == NameIndex::Stamp::kNone) return;
  }
  // At 256 entries the whole cache is emptied; later lookups must resolve again.
  if (entries_.size() >= kMaxCachedDirectories) entries_.clear();
  entries_[Key(root, parts, count)] = Entry{dir, st.st_dev, st.st_ino, std::move(stamps)};
}

}  // namespace dos
