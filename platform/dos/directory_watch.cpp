// What tells whether a host directory kept in memory is still current.
#include "dos/directory_watch.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cstdint>

namespace dos {

namespace {

// File system kinds (statfs f_type) whose every change the kernel makes
// itself: local disks and memory.
constexpr std::int64_t kEveryChangeReported[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0xF2F52010,  // f2fs
    0x3153464A,  // jfs
};

// The kernel stamps times from a clock that moves once a scheduler tick
// (at most 10 ms): a change can bear a time up to a tick before it was made.
constexpr std::int64_t kClockTickNs = 20'000'000;
// Times in whole seconds (both parts without nanoseconds) may be rounded
// to two seconds, as on FAT file systems behind a share.
constexpr std::int64_t kCoarseTimesNs = 2'000'000'000;
// Times that a server stamps come from its clock, which may be a little
// off this host's.
constexpr std::int64_t kOtherClockNs = 1'000'000'000;

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

DirectoryTimes DirectoryTimes::Of(const struct stat& st) {
  DirectoryTimes t;
  t.mtime = st.st_mtim;
  t.ctime = st.st_ctim;
  t.size = st.st_size;
  t.nlink = st.st_nlink;
  return t;
}

bool DirectoryTimes::operator==(const DirectoryTimes& o) const {
  return mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
         ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec && size == o.size &&
         nlink == o.nlink;
}

bool ReportsEveryChange(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  for (std::int64_t kind : kEveryChangeReported) {
    if (static_cast<std::int64_t>(fs.f_type) == kind) return true;
  }
  return false;
}

bool TimesSettled(const struct stat& st, const struct timespec& read_at, bool local) {
  std::int64_t last = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  std::int64_t allowance = kClockTickNs;
  if (st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0) allowance += kCoarseTimesNs;
  if (!local) allowance += kOtherClockNs;
  return last + allowance <= Nanoseconds(read_at);
}

}  // namespace dos
