#include "testing/fuse_view.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace pctest {

namespace {

constexpr long kFuseMagic = 0x65735546;

bool IsFuse(const std::string& path) {
  struct statfs fs;
  return statfs(path.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
}

// Runs a program found along PATH with its output dropped; its exit code,
// or -1 when it could not be run.
int RunQuietly(const std::vector<const char*>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

FuseView::FuseView(const std::string& lower, const std::string& mount)
    : lower_(lower), mount_(mount) {
  std::error_code ec;
  std::filesystem::create_directories(lower_, ec);
  std::filesystem::create_directories(mount_, ec);
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    why_ = "FUSE is missing here (no usable /dev/fuse): the FUSE view is skipped";
    return;
  }
  // bindfs leaves once the view is mounted; the file system itself runs on
  // in a process of its own until the view is unmounted.
  int code = RunQuietly({"bindfs", "--no-allow-other", "-o",
                         "attr_timeout=0,entry_timeout=0,negative_timeout=0", lower_.c_str(),
                         mount_.c_str(), nullptr});
  if (code != 0 || !IsFuse(mount_)) {
    why_ = code == 127 ? "bindfs is missing here: the FUSE view is skipped"
                       : "bindfs could not mount a FUSE view here: the FUSE view is skipped";
    return;
  }
  mounted_ = true;
}

FuseView::~FuseView() {
  if (!mounted_) return;
  if (RunQuietly({"fusermount", "-u", mount_.c_str(), nullptr}) != 0 &&
      umount2(mount_.c_str(), 0) != 0) {
    umount2(mount_.c_str(), MNT_DETACH);
  }
}

bool CopyKeepingTimes(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                  ec)) {
    return false;
  }
  struct stat st;
  if (stat(from.c_str(), &st) != 0) return false;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

}  // namespace pctest
