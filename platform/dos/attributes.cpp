// File attributes: read-only as the owner's write permission (files only),
// hidden, system and archive in the extended attribute user.DOSATTRIB (the
// text 0xNN that other tools read too); the packed date and time of files.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos/impl.h"

namespace dos {

namespace {

constexpr char kAttrXattr[] = "user.DOSATTRIB";

}  // namespace

bool ReadOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

u8 HostAttributes(const std::string& host_path, const struct stat& st) {
  u8 attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
  if (ReadOnlyFile(st)) attr |= kAttrReadOnly;
  char buf[32] = {};
  ssize_t n = getxattr(host_path.c_str(), kAttrXattr, buf, sizeof buf - 1);
  if (n > 2 && buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X')) {
    buf[n] = 0;
    unsigned long v = std::strtoul(buf + 2, nullptr, 16);
    // A directory keeps its read-only bit there too: its mode is the host's.
    u8 kept = kAttrHidden | kAttrSystem | kAttrArchive;
    if (S_ISDIR(st.st_mode)) kept |= kAttrReadOnly;
    attr |= static_cast<u8>(v & kept);
  }
  return attr;
}

void StoreExtendedAttributes(const std::string& host_path, u8 attr, bool directory) {
  attr &= kAttrHidden | kAttrSystem | kAttrArchive | (directory ? kAttrReadOnly : 0);
  if (attr == 0) {
    removexattr(host_path.c_str(), kAttrXattr);
    return;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", attr);
  // A file system without user extended attributes keeps no attributes.
  setxattr(host_path.c_str(), kAttrXattr, buf, std::strlen(buf), 0);
}

void PackStat(const struct stat& st, u16* date, u16* time) {
  std::tm tm {};
  time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  // The packed date holds 1980 to 2107: a time outside is held at the ends.
  if (year < 1980) {
    *date = PackDate(1980, 1, 1);
    *time = 0;
    return;
  }
  if (year > 2107) {
    *date = PackDate(2107, 12, 31);
    *time = PackTime(23, 59, 58);
    return;
  }
  *date = PackDate(year, tm.tm_mon + 1, tm.tm_mday);
  *time = PackTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

u16 Dos::GetAttributes(const char* path, u16* attr) {
  impl_->CheckBreak();
  Resolved r;
  u16 e = impl_->ResolvePath(path, 0, &r);
  if (e) return e;
  if (!r.exists) return kErrFileNotFound;
  *attr = HostAttributes(r.host, r.st);
  return kOk;
}

u16 Dos::SetAttributes(const char* path, u16 attr) {
  impl_->CheckBreak();
  Resolved r;
  u16 e = impl_->ResolvePath(path, 0, &r);
  if (e) return e;
  if (!r.exists) return kErrFileNotFound;
  if (r.is_root) return kErrAccessDenied;
  if (attr & ~u16(kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive)) {
    return kErrAccessDenied;
  }
  auto store = [&]() -> u16 {
    if (S_ISREG(r.st.st_mode)) {
      mode_t mode = r.st.st_mode & 07777;
      mode = (attr & kAttrReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
      if (chmod(r.host.c_str(), mode) != 0) return FromErrno(errno);
    }
    StoreExtendedAttributes(r.host, static_cast<u8>(attr), S_ISDIR(r.st.st_mode));
    return kOk;
  };
  // DOS needs a file to itself to change its attributes: one that any
  // process holds open answers 5.
  return S_ISREG(r.st.st_mode) ? impl_->ChangeUnlessOpen(r, store) : store();
}

}  // namespace dos
