// Directory calls: delete and rename of files (refused while any open of
// any process holds the file), make and remove directories, and find
// first / next (FCB-style 8.3 patterns, host names that are no 8.3 name
// left out, case variants of one name given once).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/ascii.h"
#include "dos/impl.h"

namespace dos {

// --- Deletes and renames.

u16 Dos::Impl::ChangeUnlessOpen(const Resolved& r, const std::function<u16()>& change) {
  // While the change holds the file's change byte no open is admitted, and
  // an open admitted before it holds bytes that it sees: no open ever
  // stands on a file whose name went from under it.
  FileChange guard;
  LockFailure failure;
  u16 e = guard.Begin(r.host, &failure);
  if (e == kErrSharingBufferExceeded) return LockFailed(e, r.parent, failure);
  if (e) return e;
  // Still the file that the lookup found at its name (a rename may have
  // taken it away meanwhile, or put another file there).
  struct stat named;
  if (lstat(r.host.c_str(), &named) != 0 || named.st_ino != r.st.st_ino ||
      named.st_dev != r.st.st_dev) {
    return kErrFileNotFound;
  }
  return change();
}

u16 Dos::Delete(const char* path) {
  impl_->CheckBreak();
  Resolved r;
  u16 e = impl_->ResolvePath(path, 0, &r);
  if (e) return e;
  if (NamesDevice(r)) return kErrAccessDenied;
  if (!r.exists) return kErrFileNotFound;
  if (r.is_root || S_ISDIR(r.st.st_mode)) return kErrAccessDenied;
  if (ReadOnlyFile(r.st)) return kErrAccessDenied;
  return impl_->ChangeUnlessOpen(
      r, [&]() -> u16 { return unlink(r.host.c_str()) == 0 ? kOk : FromErrno(errno); });
}

u16 Dos::Rename(const char* from, const char* to) {
  impl_->CheckBreak();
  Resolved a, b;
  u16 e = impl_->ResolvePath(from, 0, &a);
  if (e) return e;
  if (NamesDevice(a)) return kErrAccessDenied;
  if (!a.exists) return kErrFileNotFound;
  if (a.is_root) return kErrAccessDenied;
  e = impl_->ResolvePath(to, 0, &b);
  if (e) return e;
  if (NamesDevice(b)) return kErrAccessDenied;
  if (a.canon.network != b.canon.network || a.canon.drive != b.canon.drive ||
      a.canon.server != b.canon.server || a.canon.volume != b.canon.volume) {
    return kErrNotSameDevice;
  }
  if (b.is_root) return kErrAccessDenied;
  // Renaming a file onto itself in another case is allowed.
  if (b.exists && !(b.st.st_dev == a.st.st_dev && b.st.st_ino == a.st.st_ino)) {
    return kErrAccessDenied;
  }
  std::string target = b.exists ? JoinHost(b.parent, Truncate83(b.canon.parts.back())) : b.host;
  if (!IsValid83(b.exists ? Truncate83(b.canon.parts.back()) : b.name)) return kErrPathNotFound;
  auto move = [&]() -> u16 {
    return rename(a.host.c_str(), target.c_str()) == 0 ? kOk : FromErrno(errno);
  };
  return S_ISREG(a.st.st_mode) ? impl_->ChangeUnlessOpen(a, move) : move();
}

u16 Dos::MkDir(const char* path) {
  impl_->CheckBreak();
  Resolved r;
  u16 e = impl_->ResolvePath(path, 0, &r);
  if (e) return e;
  if (r.exists || r.is_root || NamesDevice(r)) return kErrAccessDenied;
  if (!IsValid83(r.name)) return kErrPathNotFound;
  if (mkdir(r.host.c_str(), 0755) != 0) return FromErrno(errno);
  return kOk;
}

u16 Dos::RmDir(const char* path) {
  impl_->CheckBreak();
  Resolved r;
  u16 e = impl_->ResolvePath(path, 0, &r);
  if (e) return e == kErrFileNotFound ? kErrPathNotFound : e;
  if (!r.exists || !S_ISDIR(r.st.st_mode)) return kErrPathNotFound;
  if (r.is_root) return kErrAccessDenied;
  // The current directory of a drive cannot be removed.
  for (int d = 0; d < 26; ++d) {
    const Drive& dr = impl_->drives[d];
    if (dr.kind == Drive::kNone || dr.cwd.empty()) continue;
    std::string host;
    std::string cur = std::string(1, static_cast<char>('A' + d)) + ":\\" + dr.cwd;
    Resolved c;
    if (impl_->ResolvePath(cur.c_str(), 0, &c) == kOk && c.exists &&
        c.st.st_dev == r.st.st_dev && c.st.st_ino == r.st.st_ino) {
      return kErrCurrentDirectory;
    }
  }
  if (rmdir(r.host.c_str()) != 0) return FromErrno(errno);
  return kOk;
}

// --- Directory search.

namespace {

// Fills in what the search found for host name n of its directory; false
// when the search does not take it (no file or directory, or hidden,
// system or a directory without being asked for).
bool Report(Dos& dos, FindData* found, const std::string& n, const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  u8 a = HostAttributes(JoinHost(found->host_dir, n), st);
  u8 special = a & (kAttrHidden | kAttrSystem | kAttrDirectory);
  if (special & ~found->search_attr) return false;
  std::memset(found->name, 0, sizeof found->name);
  for (std::size_t i = 0; i < n.size() && i < 12; ++i) {
    found->name[i] = static_cast<char>(dos.UpperCase(static_cast<u8>(n[i])));
  }
  found->attr = a;
  found->size = S_ISDIR(st.st_mode) ? 0
                : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                          : static_cast<u32>(st.st_size);
  PackStat(st, &found->date, &found->time);
  return true;
}

}  // namespace

u16 Dos::FindFirst(const char* pattern, u16 attr, FindData* found) {
  impl_->CheckBreak();
  found->active = false;
  found->pending_host_names.clear();
  if (!pattern) return kErrPathNotFound;
  std::string cwd[26];
  for (int i = 0; i < 26; ++i) cwd[i] = impl_->drives[i].cwd;
  CanonicalPath canon;
  u16 e = Canonicalize(pattern, impl_->current_drive, cwd, kPathWildcards, &canon);
  if (e) return e;
  if (!canon.network && impl_->drive_refresh && impl_->drive_refresh()) {
    return FindFirst(pattern, attr, found);
  }
  if (canon.parts.empty()) return kErrNoMoreFiles;
  std::string name_pattern = canon.parts.back();
  canon.parts.pop_back();
  std::string fcb = FcbForm(name_pattern);
  auto upper = [this](std::string n) {
    for (char& c : n) c = static_cast<char>(UpperCase(static_cast<u8>(c)));
    return n;
  };
  auto visible = [&](const std::string& n) {
    return IsValid83(n) && FcbMatch(fcb, FcbForm(upper(n)));
  };
  found->pattern = fcb;
  found->search_attr = static_cast<u8>(attr);
  // Without wildcards one DOS name can match: the file a lookup of that
  // name opens, found as any lookup finds it, without reading the directory.
  std::string name;
  const bool one_name = fcb.find('?') == std::string::npos;
  if (one_name) {
    std::string base = fcb.substr(0, 8), ext = fcb.substr(8);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    name = ext.empty() ? base : base + "." + ext;
  }
  Resolved tried;
  if (one_name && (attr & 0xFF) != kAttrVolume && visible(name)) {
    // The name as given, with its directory, in one lookup.
    CanonicalPath file = canon;
    file.parts.push_back(name);
    if (impl_->ResolveCanonical(file, &tried) == kOk && tried.exists && tried.name == name) {
      found->host_dir = tried.parent;
      return Report(*this, found, name, tried.st) ? kOk : kErrNoMoreFiles;
    }
  }
  Resolved dir;
  e = impl_->ResolveCanonical(canon, &dir, &tried);
  if (e) return e;
  if (!dir.exists || !S_ISDIR(dir.st.st_mode)) return kErrPathNotFound;
  // A volume label search finds nothing: the drives have no labels.
  if ((attr & 0xFF) == kAttrVolume) return kErrNoMoreFiles;
  found->host_dir = dir.host;
  if (one_name) {
    if (!visible(name)) return kErrNoMoreFiles;
    struct stat st;
    bool exists = stat(JoinHost(dir.host, name).c_str(), &st) == 0;
    if (!exists && FindEntry(impl_->names, dir.host, name, &name) && visible(name)) {
      exists = stat(JoinHost(dir.host, name).c_str(), &st) == 0;
    }
    return exists && Report(*this, found, name, st) ? kOk : kErrNoMoreFiles;
  }

  std::vector<std::string> names;
  DIR* d = opendir(dir.host.c_str());
  if (!d) return FromErrno(errno);
  while (dirent* ent = readdir(d)) {
    std::string n = ent->d_name;
    if (visible(n)) names.push_back(n);
  }
  closedir(d);
  // Host names that differ only in case are one DOS name: the search gives
  // it once, as the file that a lookup of the name opens.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = CompareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<std::string> once;
  for (std::size_t i = 0; i < names.size();) {
    std::size_t end = i + 1;
    while (end < names.size() && EqualNoCase(names[i], names[end])) ++end;
    std::string chosen = names[i];
    std::string opened;
    if (end - i > 1 && FindEntry(impl_->names, dir.host, upper(names[i]), &opened) &&
        std::find(names.begin() + i, names.begin() + end, opened) != names.begin() + end) {
      chosen = opened;
    }
    once.push_back(std::move(chosen));
    i = end;
  }
  names = std::move(once);
  if (!dir.is_root && (attr & kAttrDirectory)) {
    if (FcbMatch(fcb, FcbForm(".."))) names.insert(names.begin(), "..");
    if (FcbMatch(fcb, FcbForm("."))) names.insert(names.begin(), ".");
  }
  std::reverse(names.begin(), names.end());  // taken from the back
  found->pending_host_names = std::move(names);
  found->active = true;
  e = FindNext(found);
  return e;
}

u16 Dos::FindNext(FindData* found) {
  impl_->CheckBreak();
  if (!found->active) return kErrNoMoreFiles;
  while (!found->pending_host_names.empty()) {
    std::string n = std::move(found->pending_host_names.back());
    found->pending_host_names.pop_back();
    struct stat st;
    if (stat(JoinHost(found->host_dir, n).c_str(), &st) != 0) continue;
    if (Report(*this, found, n, st)) return kOk;
  }
  found->active = false;
  return kErrNoMoreFiles;
}

}  // namespace dos
