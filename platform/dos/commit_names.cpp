// Names that survive a power loss: the directory flush that goes with a
// create, rename or delete, and the replacement of a file by another in one
// step. Neither is a DOS call; the system's own tools use them where DOS
// would leave a moment with the name missing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dos/impl.h"

namespace dos {
namespace {

u16 SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Dos::FromErrno(errno);
  int rc = fsync(fd);
  int err = errno;
  close(fd);
  // A file system with no directory of its own to flush answers EINVAL.
  if (rc != 0 && err != EINVAL) return Dos::FromErrno(err);
  return kOk;
}

bool StillNamed(const std::string& host, const struct stat& st) {
  struct stat named;
  return lstat(host.c_str(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev;
}

}  // namespace

u16 Dos::CommitName(const char* path) {
  Resolved r;
  if (u16 e = impl_->ResolvePath(path, 0, &r)) return e;
  if (r.is_root) return kOk;
  return SyncDirectory(r.parent);
}

u16 Dos::RenameOver(const char* from, const char* to) {
  impl_->CheckBreak();
  Resolved a, b;
  if (u16 e = impl_->ResolvePath(from, 0, &a)) return e;
  if (!a.exists) return kErrFileNotFound;
  if (a.is_root || !S_ISREG(a.st.st_mode) || IsDeviceName(a.canon.parts.back())) return kErrAccessDenied;
  if (u16 e = impl_->ResolvePath(to, 0, &b)) return e;
  if (b.is_root || IsDeviceName(b.canon.parts.back())) return kErrAccessDenied;
  if (a.canon.network != b.canon.network || a.canon.drive != b.canon.drive ||
      a.canon.server != b.canon.server || a.canon.volume != b.canon.volume) {
    return kErrNotSameDevice;
  }
  if (b.exists && b.st.st_dev == a.st.st_dev && b.st.st_ino == a.st.st_ino) return kOk;
  // What DOS would refuse to delete is not replaced either.
  if (b.exists && (!S_ISREG(b.st.st_mode) || !(b.st.st_mode & S_IWUSR))) return kErrAccessDenied;
  if (!b.exists && !IsValid83(b.name)) return kErrPathNotFound;
  auto move = [&]() -> u16 {
    if (!StillNamed(a.host, a.st) || (b.exists && !StillNamed(b.host, b.st))) return kErrAccessDenied;
    return rename(a.host.c_str(), b.host.c_str()) == 0 ? kOk : FromErrno(errno);
  };
  u16 moved = impl_->ChangeUnlessOpen(
      a, [&]() -> u16 { return b.exists ? impl_->ChangeUnlessOpen(b, move) : move(); });
  if (moved) return moved;
  return SyncDirectory(b.parent);
}

}  // namespace dos
