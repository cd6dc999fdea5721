// Case-insensitive lookups of host names, and directories found before by
// their DOS paths.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/directory_watch.h"

namespace dos {

// Case-insensitive lookups of host names. A directory's names are indexed
// in lower case when it is read, and the index is kept while the directory
// watch shows it current (a kernel change watch, or the directory's own
// times); any other directory is read at each lookup.
class NameIndex {
 public:
  // What one lookup of a name in a directory rested on, so that its
  // answer can be taken again while nothing it rested on has changed.
  struct Stamp {
    enum Kind {
      kExact,    // the host name as given exists: nothing to watch
      kIndexed,  // a watched directory's index answered: its watch, and the
                 // changes it has seen to names of this folded form
      kSettled,  // a directory kept by its times answered: the directory and
                 // its times then
      kNone,     // an answer not to be kept (a directory read afresh, or a
                 // second try)
    } kind = kNone;
    int wd = -1;
    std::uint64_t serial = 0;
    std::string key;
    std::uint64_t changes = 0;
    std::string dir;
    dev_t dev = 0;
    ino_t ino = 0;
    DirectoryTimes times;
  };

  NameIndex() = default;
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;
  // The host name in dir that equals name case-insensitively (the smallest
  // in byte order when several do); false when there is none. *stamp, when
  // given, says what the answer rested on.
  bool Find(const std::string& dir, const std::string& name, std::string* host_name,
            Stamp* stamp = nullptr);
  // True while every stamp holds: each indexed answer would be given again.
  bool Unchanged(const std::vector<Stamp>& stamps);
  // How many directories this process watches now.
  std::size_t WatchCount() const { return watch_.WatchCount(); }

 private:
  struct Names {
    std::vector<std::string> hosts;
    std::uint64_t changes = 0;  // creations and removals seen
  };
  // A directory's names by their lower-case form.
  struct Folded {
    std::map<std::string, Names> by_lower;
    void Add(const std::string& path, const dirent& entry);
    void Change(const std::string& path, const std::string& name, std::uint32_t mask);
  };
  using Watch = DirectoryWatch<Folded>;
  Watch watch_{Watch::Alias::kShare};
};

// Directories resolved before, by the DOS path that led to them (the
// components below a root). One is taken again, without walking the path,
// while the host path still names the same directory and every name on
// the way that a case-folded lookup found would be found again.
class DirectoryCache {
 public:
  // The host directory of parts[0] to parts[count - 1] below root.
  bool Find(NameIndex& names, const std::string& root, const std::vector<std::string>& parts,
            std::size_t count, std::string* dir);
  // The same directory without a check, when every name on the way was
  // found as it is given: a walk of the path gives that same host path
  // whenever a name can be found through it, which the caller checks.
  bool FindUnchecked(const std::string& root, const std::vector<std::string>& parts,
                     std::size_t count, std::string* dir) const;
  void Store(const std::string& root, const std::vector<std::string>& parts, std::size_t count,
             const std::string& dir, const struct stat& st, std::vector<NameIndex::Stamp> stamps);

 private:
  struct Entry {
    std::string dir;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<NameIndex::Stamp> stamps;
  };
  static std::string Key(const std::string& root, const std::vector<std::string>& parts,
                         std::size_t count);
  std::map<std::string, Entry> entries_;
};

}  // namespace dos
