// Drives and name resolution: the drive table, the current directories,
// DOS paths resolved onto host paths (a name found exactly first, then
// case-insensitively, as DOS cuts it to 8.3), the character devices that
// every directory holds, and the host's errors as DOS codes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/ascii.h"
#include "dos/impl.h"

namespace dos {

namespace {

bool IsDir(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string Truncate83(const std::string& name) {
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.size() > 8) base.resize(8);
  if (ext.size() > 3) ext.resize(3);
  return ext.empty() ? base : base + "." + ext;
}

// Finds the host entry for one DOS component: the exact name first, then a
// case-insensitive match; a component longer than 8.3 is also tried as DOS
// would cut it. Without a match *host_name is the name a create would make.
// *stamp, when given, says what a match rested on.
bool FindEntry(NameIndex& index, const std::string& dir, const std::string& part,
               std::string* host_name, NameIndex::Stamp* stamp) {
  std::vector<std::string> tries{part};
  std::string cut = Truncate83(part);
  if (cut != part) tries.push_back(cut);
  for (std::size_t i = 0; i < tries.size(); ++i) {
    const std::string& t = tries[i];
    struct stat st;
    if (lstat(JoinHost(dir, t).c_str(), &st) == 0) {
      *host_name = t;
      if (stamp) stamp->kind = i == 0 ? NameIndex::Stamp::kExact : NameIndex::Stamp::kNone;
      return true;
    }
    if (index.Find(dir, t, host_name, stamp)) {
      if (stamp && i > 0) stamp->kind = NameIndex::Stamp::kNone;
      return true;
    }
  }
  *host_name = cut;
  return false;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

u16 Dos::FromErrno(int err) {
  switch (err) {
    case 0: return kOk;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kErrPathNotFound;
    case EMFILE: case ENFILE: return kErrTooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR: case ENOTEMPTY: case EBUSY: case ETXTBSY:
      return kErrAccessDenied;
    case EBADF: return kErrInvalidHandle;
    case ENOMEM: return kErrInsufficientMemory;
    case EXDEV: return kErrNotSameDevice;
    case EROFS: return kErrWriteProtect;
    case EAGAIN: return kErrLockViolation;
    case ENOSPC: case EDQUOT: case EFBIG: return kErrDiskFull;
    case EEXIST: return kErrFileExists;
    case EINVAL: return kErrInvalidParameter;
    case ENOEXEC: return kErrInvalidFormat;
    case E2BIG: return kErrInvalidEnvironment;
    default: return kErrGeneralFailure;
  }
}

// --- Drive table.

Drive& Dos::DriveEntry(int drive) { return impl_->drives[((drive % 26) + 26) % 26]; }

void Dos::SetDrive(int drive, Drive d) {
  if (drive < 0 || drive > 25) return;
  impl_->drives[drive] = std::move(d);
}

u8 Dos::CurrentDrive() const { return impl_->current_drive; }

u16 Dos::SelectDrive(u8 drive) {
  if (drive > 25 || impl_->drives[drive].kind == Drive::kNone) return kErrInvalidDrive;
  impl_->current_drive = drive;
  return kOk;
}

void Dos::SetVolumeResolver(VolumeResolver resolver) { impl_->resolver = std::move(resolver); }
void Dos::SetDriveRefresh(DriveRefresh refresh) { impl_->drive_refresh = std::move(refresh); }

u16 Dos::Impl::ResolveCanonical(const CanonicalPath& canon, Resolved* r, const Resolved* known) {
  *r = Resolved();
  r->canon = canon;
  if (known && !known->root.empty()) {
    // The drive or volume of a lookup made earlier in this same call: its
    // root as that lookup found it.
    r->root = known->root;
    r->drive = known->drive;
    r->connection = known->connection;
    r->remote = known->remote;
  } else if (canon.network) {
    if (!resolver) return kErrPathNotFound;
    u8 conn = 0;
    u16 e = resolver(canon.server, canon.volume, &r->root, &conn);
    if (e) return e;
    r->connection = conn;
    r->remote = true;
  } else {
    const Drive& d = drives[canon.drive];
    if (d.kind == Drive::kNone) return kErrInvalidDrive;
    r->root = d.host_root;
    r->drive = canon.drive;
    r->connection = d.connection;
    r->remote = d.kind == Drive::kNetwork;
  }
  const std::string& root = r->root;
  if (canon.parts.empty()) {
    if (!IsDir(root)) return kErrPathNotFound;
    r->host = root;
    r->is_root = true;
    r->exists = stat(root.c_str(), &r->st) == 0;
    return kOk;
  }
  // A name given exactly in the root, or in a directory whose path was found
  // exactly before: one call finds it, and shows the path to be the same.
  const std::size_t depth = canon.parts.size() - 1;
  const std::string& last = canon.parts.back();
  std::string dir = root, tried;
  if (depth == 0 || directories.FindUnchecked(root, canon.parts, depth, &dir)) {
    if (stat(JoinHost(dir, last).c_str(), &r->st) == 0) {
      r->parent = dir;
      r->exists = true;
      r->name = last;
      r->host = JoinHost(dir, last);
      return kOk;
    }
    tried = dir;  // not there as given
  }
  // The directory: as found before while nothing on the way has changed,
  // else walked name by name.
  if (depth == 0 || !directories.Find(names, root, canon.parts, depth, &dir)) {
    if (!IsDir(root)) return kErrPathNotFound;
    dir = root;
    std::vector<NameIndex::Stamp> stamps(depth);
    struct stat st {};
    for (std::size_t i = 0; i < depth; ++i) {
      std::string name;
      if (!FindEntry(names, dir, canon.parts[i], &name, &stamps[i])) return kErrPathNotFound;
      dir = JoinHost(dir, name);
      if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
    }
    if (depth > 0) directories.Store(root, canon.parts, depth, dir, st, std::move(stamps));
  }
  r->parent = dir;
  // The name as given is the common case: one call finds it and its state.
  if (dir != tried && stat(JoinHost(dir, last).c_str(), &r->st) == 0) {
    r->exists = true;
    r->name = last;
  } else {
    r->exists = FindEntry(names, dir, last, &r->name);
    if (r->exists && stat(JoinHost(dir, r->name).c_str(), &r->st) != 0) r->exists = false;
  }
  r->host = JoinHost(dir, r->name);
  return kOk;
}

u16 Dos::Impl::ResolvePath(const char* path, unsigned flags, Resolved* r) {
  if (!path) return kErrPathNotFound;
  std::string cwd[26];
  for (int i = 0; i < 26; ++i) cwd[i] = drives[i].cwd;
  CanonicalPath canon;
  u16 e = Canonicalize(path, current_drive, cwd, flags, &canon);
  if (e) return e;
  // A drive path is taken again against the drive table brought up to date.
  if (!canon.network && drive_refresh && drive_refresh()) return ResolvePath(path, flags, r);
  return ResolveCanonical(canon, r);
}

u16 Dos::Resolve(const char* path, std::string* host_path, std::string* canonical,
                 u8* connection) {
  Resolved r;
  u16 e = impl_->ResolvePath(path, 0, &r);
  if (e) return e;
  if (host_path) *host_path = r.host;
  if (canonical) *canonical = r.canon.Text();
  if (connection) *connection = r.connection;
  return kOk;
}

u16 Dos::ChDir(const char* path) {
  impl_->CheckBreak();
  Resolved r;
  u16 e = impl_->ResolvePath(path, 0, &r);
  if (e) return e == kErrFileNotFound ? kErrPathNotFound : e;
  if (r.canon.network) return kErrPathNotFound;
  if (!r.exists || !S_ISDIR(r.st.st_mode)) return kErrPathNotFound;
  // Store the host names, so that the directory is found again exactly.
  std::string cwd;
  std::string dir = impl_->drives[r.canon.drive].host_root;
  for (const std::string& part : r.canon.parts) {
    std::string name;
    FindEntry(impl_->names, dir, part, &name);
    dir = JoinHost(dir, name);
    if (!cwd.empty()) cwd += "\\";
    cwd += name;
  }
  impl_->drives[r.canon.drive].cwd = cwd;
  return kOk;
}

u16 Dos::GetCurDir(u8 drive, char* out) {
  int d = drive == 0 ? impl_->current_drive : drive - 1;
  if (d < 0 || d > 25 || impl_->drives[d].kind == Drive::kNone) return kErrInvalidDrive;
  std::string cwd = impl_->drives[d].cwd;
  for (char& c : cwd) c = static_cast<char>(UpperCase(static_cast<u8>(c)));
  if (cwd.size() > 63) cwd.resize(63);
  std::memcpy(out, cwd.c_str(), cwd.size() + 1);
  return kOk;
}

// --- Character devices.

// The character devices that DOS finds by name in every directory, with or
// without an extension.
int DeviceNamed(const std::string& component) {
  std::string base = UpperAscii(component.substr(0, component.find('.')));
  if (base == "NUL") return kDevNull;
  if (base == "CON") return kDevConsole;
  static const char* const kOthers[] = {"AUX",  "PRN",  "COM1", "COM2", "COM3",
                                        "COM4", "LPT1", "LPT2", "LPT3"};
  for (const char* d : kOthers) {
    if (base == d) return kDevAux;  // none of them is there
  }
  return -1;
}

bool NamesDevice(const Resolved& r) {
  return !r.canon.parts.empty() && DeviceNamed(r.canon.parts.back()) >= 0;
}

bool IsDeviceName(const std::string& name) { return DeviceNamed(name) >= 0; }

u16 Dos::IoctlDriveRemote(u8 drive, u16* dx) {
  int d = drive == 0 ? impl_->current_drive : drive - 1;
  if (d < 0 || d > 25 || impl_->drives[d].kind == Drive::kNone) return kErrInvalidDrive;
  *dx = impl_->drives[d].kind == Drive::kNetwork ? 0x1000 : 0x0000;
  return kOk;
}

}  // namespace dos
