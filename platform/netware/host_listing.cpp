/*
 * Turns host directories into the names that DOS can see. Get asks the directory watch for a
 * directory's Listed, which takes in directory entries through Add and later watch events through
 * Change. Both end in Choose, which picks the one visible entry for an upper-case name, and Find
 * looks it up. Number and Named keep a separate table of scan numbers, which does not depend on
 * what the directory holds at the moment.
 */
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "netware/lan_internal.h"

namespace netware {
namespace internal {

namespace {

// The kind of a directory entry, following symbolic links; false when it
// cannot be told (a dangling link, an entry gone again).
bool KindOf(const std::string& dir, const std::string& name, unsigned char d_type,
            bool* is_directory) {
  if (d_type == DT_DIR || d_type == DT_REG) {
    *is_directory = d_type == DT_DIR;
    return true;
  }
  // The type may be unknown or that of a link, so stat decides; it follows links. A device or pipe
  // comes out as not a directory.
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
  // README.TXT passes with 6 and 3 characters, while .profile fails on its empty base. A.B.C gives
  // the extension B.C, short enough at 3 characters, so it takes the search for a second dot below
  // to refuse it.
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  if (ext.find('.') != std::string::npos) return false;
  for (unsigned char c : base + ext) {
    if (c >= 0x80 || std::isalnum(c)) continue;
    // strchr also finds the string's terminating zero, so a zero byte needs its own refusal.
    if (!std::strchr("!#$%&'()-@^_`{}~", c) || c == 0) return false;
  }
  return true;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

void HostListings::Listed::Add(const std::string& name, bool is_directory) {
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

void HostListings::Listed::Remove(const std::string& name) {
  std::string upper = UpperAscii(name);
  auto it = by_upper_.find(upper);
  if (it == by_upper_.end()) return;
  auto& variants = it->second;
  variants.erase(std::remove_if(variants.begin(), variants.end(),
                                [&](const HostChild& v) { return v.host == name; }),
                 variants.end());
  // The empty list has to go before Choose runs: Choose takes a missing key as the sign to drop
  // the name from the listing.
  if (variants.empty()) by_upper_.erase(it);
  Choose(upper);
}

// Of the host names that differ only in case, DOS sees the smallest in
// byte order.
void HostListings::Listed::Choose(const std::string& upper) {
  auto it = by_upper_.find(upper);
  if (it == by_upper_.end()) {
    listing.erase(upper);
    return;
  }
  listing[upper] =
      *std::min_element(it->second.begin(), it->second.end(),
                        [](const HostChild& a, const HostChild& b) { return a.host < b.host; });
}

void HostListings::Listed::Add(const std::string& path, const dirent& entry) {
  const std::string name = entry.d_name;
  bool is_directory = false;
  if (!IsValid83(name) || !KindOf(path, name, entry.d_type, &is_directory)) return;
  Add(name, is_directory);
}

void HostListings::Listed::Change(const std::string& path, const std::string& name,
                                  std::uint32_t mask) {
  if (!IsValid83(name)) return;
  if (mask & (IN_DELETE | IN_MOVED_FROM)) {
    Remove(name);
  } else if (mask & (IN_CREATE | IN_MOVED_TO)) {
    // Without IN_ISDIR the entry may still be a link to a directory, so KindOf looks at the
    // target; if that is gone already, nothing is added.
    bool is_directory = (mask & IN_ISDIR) != 0;
    if (is_directory || KindOf(path, name, DT_UNKNOWN, &is_directory)) Add(name, is_directory);
  }
}

const HostListings::Listing* HostListings::Get(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  Watch::Directory* directory = watch_.Get(path, st);
  return directory ? &directory->contents.listing : nullptr;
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
  // A number is the position in names plus one, so the 65535th name gets the last number that fits
  // in u16 and 0 stays free to mean none. Removing a name would shift the later numbers.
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
