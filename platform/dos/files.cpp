// Drives, path resolution, handles, sharing modes, byte locks, names,
// attributes and directory search.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos/ascii.h"
#include "dos/impl.h"

namespace dos {

namespace {

constexpr int kMaxHandles = 20;  // the process handle table of DOS
constexpr char kAttrXattr[] = "user.DOSATTRIB";

std::string Truncate83(const std::string& name) {
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.size() > 8) base.resize(8);
  if (ext.size() > 3) ext.resize(3);
  return ext.empty() ? base : base + "." + ext;
}

bool IsDir(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Finds the host entry for one DOS component: the exact name first, then a
// case-insensitive match; a component longer than 8.3 is also tried as DOS
// would cut it. Without a match *host_name is the name a create would make.
// *stamp, when given, says what a match rested on.
bool FindEntry(NameIndex& index, const std::string& dir, const std::string& part,
               std::string* host_name, NameIndex::Stamp* stamp = nullptr) {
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

namespace {

bool ReadOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

}  // namespace

OpenFile::~OpenFile() {
  if (lock_fd >= 0) {
    struct stat known {};
    known.st_dev = lock_dev;
    known.st_ino = lock_ino;
    ReleaseShareLock(lock_fd, dev, ino, !handed && opener == HostPid(),
                     lock_ino ? &known : nullptr);
  }
  if (fd >= 0) close(fd);
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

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

// --- Handles.

Process& Dos::Impl::Current() {
  auto it = processes.find(psp);
  if (it != processes.end()) return it->second;
  Process& p = processes[psp];
  for (u16 h = 0; h < 5; ++h) {
    auto f = std::make_shared<OpenFile>();
    f->device = h;
    f->readable = h == 0 || h == 3;
    f->writable = h != 0;
    p.handles[h] = f;
  }
  return p;
}

std::shared_ptr<OpenFile> Dos::Impl::Get(u16 handle) {
  Process& p = Current();
  auto it = p.handles.find(handle);
  return it == p.handles.end() ? nullptr : it->second;
}

u16 Dos::Impl::AddHandle(std::shared_ptr<OpenFile> file, u16* handle) {
  Process& p = Current();
  for (u16 h = 5; h < kMaxHandles; ++h) {
    if (!p.handles.count(h)) {
      p.handles[h] = std::move(file);
      *handle = h;
      return kOk;
    }
  }
  return kErrTooManyOpenFiles;
}

int Dos::HostDescriptor(u16 handle) const {
  auto f = impl_->Get(handle);
  return f ? f->fd : -1;
}

void Dos::CloseProcessHandles(u16 psp) {
  auto it = impl_->processes.find(psp);
  if (it == impl_->processes.end()) return;
  u16 saved = impl_->psp;
  impl_->psp = psp;
  std::vector<u16> open;
  for (auto& h : it->second.handles) {
    if (h.first >= 5) open.push_back(h.first);
  }
  for (u16 h : open) Close(h);
  impl_->psp = saved;
}

std::vector<HandleTransfer> Dos::ProcessHandles(u16 psp) {
  std::vector<HandleTransfer> out;
  auto it = impl_->processes.find(psp);
  if (it == impl_->processes.end()) return out;
  for (const auto& [number, f] : it->second.handles) {
    if (number < 5 || f->device >= 0) continue;
    HandleTransfer t;
    t.handle = number;
    t.fd = f->fd;
    t.lock_fd = f->lock_fd;
    f->handed = true;
    t.readable = f->readable;
    t.writable = f->writable;
    t.remote = f->remote;
    t.written = f->written;
    t.share = f->share;
    t.connection = f->connection;
    t.drive = f->drive;
    t.host_path = f->host_path;
    t.locks = f->locks;
    out.push_back(std::move(t));
  }
  return out;
}

u16 Dos::AdoptHandle(u16 psp, const HandleTransfer& t) {
  auto file = std::make_shared<OpenFile>();
  file->fd = t.fd;
  file->lock_fd = t.lock_fd;
  file->handed = true;
  if (t.fd < 0 || t.lock_fd < 0) return kErrInvalidHandle;
  if (t.handle < 5 || t.handle >= kMaxHandles) return kErrInvalidHandle;
  file->readable = t.readable;
  file->writable = t.writable;
  file->remote = t.remote;
  file->written = t.written;
  file->share = t.share;
  file->connection = t.connection;
  file->drive = t.drive;
  file->host_path = t.host_path;
  file->locks = t.locks;
  struct stat st;
  if (fstat(t.fd, &st) == 0) {
    file->dev = st.st_dev;
    file->ino = st.st_ino;
  }
  u16 saved = impl_->psp;
  impl_->psp = psp;
  impl_->Current().handles[t.handle] = std::move(file);
  impl_->psp = saved;
  return kOk;
}

// Runs change (a delete or rename of the host file) unless an open of any
// process holds the file: 5 then, and when its lock file stays busy.
u16 Dos::Impl::UnlessInUse(const struct stat& st, const std::function<u16()>& change) {
  if (StandInForShareLock(st.st_dev, st.st_ino)) {
    // The file had no lock file: no open holds it, and none can pass its
    // name check before the change is made.
    u16 result = change();
    StandInBack(st.st_dev, st.st_ino);
    return result;
  }
  u16 e = 0;
  bool alone = false;
  int lock = AcquireShareLock(st.st_dev, st.st_ino, &e, &alone);
  if (lock < 0) return kErrAccessDenied;
  if (alone) {
    u16 result = change();  // the same, with a lock file just made
    ShareLockAloneDone(lock, st.st_dev, st.st_ino);
    return result;
  }
  u16 result = kErrAccessDenied;
  if (TakeShareGuard(lock)) {
    if (!SlotHeld(lock, kOpenSlot)) result = change();
    DropShareGuard(lock);
  }
  ReleaseShareLock(lock, st.st_dev, st.st_ino, true);
  return result;
}

namespace {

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

}  // namespace

bool IsDeviceName(const std::string& name) { return DeviceNamed(name) >= 0; }

u16 Dos::Impl::OpenCore(const char* path, u8 mode, int create_mode, bool exclusive, u16 attr,
                        u16* handle) {
  CheckBreak();
  u8 access = mode & 7;
  u8 share = (mode >> 4) & 7;
  if (access > 2 || share > 4) return kErrInvalidAccess;
  // A name may appear or vanish between its lookup and its open, when
  // another process creates or deletes it: the open is made again on the
  // name as it stands then, so that it fails only for a real cause.
  constexpr int kAttempts = 100;
  u16 e = kOk;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool again = false;
    e = OpenOnce(path, access, share, create_mode, exclusive, attr, handle, &again);
    if (!again) return e;
  }
  return e;
}

u16 Dos::Impl::OpenOnce(const char* path, u8 access, u8 share, int create_mode, bool exclusive,
                        u16 attr, u16* handle, bool* again) {
  Resolved r;
  u16 e = ResolvePath(path, 0, &r);
  if (e) return e;
  if (r.is_root) return kErrAccessDenied;
  bool want_read = access != kOpenWrite;
  bool want_write = access != kOpenRead || create_mode == 2;

  if (NamesDevice(r)) {
    // NUL and CON are there; a program cannot reach the others here.
    int device = DeviceNamed(r.canon.parts.back());
    if (device != kDevNull && device != kDevConsole) return kErrAccessDenied;
    auto file = std::make_shared<OpenFile>();
    file->device = device;
    file->readable = want_read;
    file->writable = access != kOpenRead;
    return AddHandle(file, handle);
  }

  int fd = -1;
  bool created = false;
  bool unnamed = false;  // made without a name, which it gets once it is ours
  if (r.exists) {
    if (exclusive) return kErrFileExists;
    if (S_ISDIR(r.st.st_mode)) return kErrAccessDenied;
    if (want_write && ReadOnlyFile(r.st)) return kErrAccessDenied;
    int flags = want_write ? (want_read ? O_RDWR : O_WRONLY) : O_RDONLY;
    fd = open(r.host.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      *again = errno == ENOENT;
      return Dos::FromErrno(errno);
    }
  } else {
    if (create_mode == 0) return kErrFileNotFound;
    if (!IsValid83(r.name)) return kErrPathNotFound;
    // A new file is made without a name and given its name only once its
    // sharing slots are taken, so that no other process can delete or open
    // it before this open holds it. Where the host's file system cannot make
    // such files, the name is made at once and checked afterwards.
    if (unnamed_files) {
      fd = open(r.parent.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd >= 0) {
        unnamed = true;
      } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        unnamed_files = false;
      } else {
        return Dos::FromErrno(errno);
      }
    }
    if (!unnamed) {
      fd = open(r.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0) {
        *again = errno == EEXIST;
        return errno == EEXIST ? kErrAccessDenied : Dos::FromErrno(errno);
      }
    }
    created = true;
  }

  auto file = std::make_shared<OpenFile>();
  file->fd = fd;
  file->readable = want_read;
  file->writable = access != kOpenRead;
  file->host_path = r.host;
  file->drive = r.drive;
  file->connection = r.connection;
  file->remote = r.remote;
  struct stat opened {};
  if (fstat(fd, &opened) != 0) return Dos::FromErrno(errno);
  if (!S_ISREG(opened.st_mode)) return kErrAccessDenied;  // a host device or pipe
  file->dev = opened.st_dev;
  file->ino = opened.st_ino;
  // DOS makes a read-only open of a read-only file in compatibility mode a
  // deny-write open: such opens share the file with each other.
  if (share == 0 && access == kOpenRead && ReadOnlyFile(opened)) share = 2;
  file->share = share;
  bool alone = false;
  struct stat lock_st {};
  file->lock_fd = AcquireShareLock(opened.st_dev, opened.st_ino, &e, &alone, &lock_st);
  if (file->lock_fd < 0) return e;
  file->lock_dev = lock_st.st_dev;
  file->lock_ino = lock_st.st_ino;
  file->opener = HostPid();
  const int lock = file->lock_fd;

  // Sharing: check and take the slots under the guard, so that two
  // processes opening at once see each other. A lock file that this open
  // has to itself needs neither: nobody else holds a slot or can take one
  // before its presence lock is shared.
  if (!alone && !TakeShareGuard(lock)) return kErrSharingViolation;
  bool compat = share == 0;
  bool deny_read = share == 1 || share == 3;
  bool deny_write = share == 1 || share == 2;
  bool conflict = false;
  if (compat && !alone) {
    // Compatibility mode excludes every open of another process and every
    // open in a sharing mode; this process may open the file again in
    // compatibility mode. Its own such opens step aside while the slot is
    // tested (no other open tests it without the guard).
    std::vector<std::shared_ptr<OpenFile>> own;
    for (auto& [number, other] : Current().handles) {
      if (other->lock_fd >= 0 && other->share == 0 && other->dev == file->dev &&
          other->ino == file->ino && std::find(own.begin(), own.end(), other) == own.end()) {
        own.push_back(other);
      }
    }
    for (auto& o : own) SetSlot(o->lock_fd, kCompat, F_UNLCK);
    conflict = SlotHeld(lock, kNonCompat) || SlotHeld(lock, kCompat);
    for (auto& o : own) SetSlot(o->lock_fd, kCompat, F_RDLCK);
  } else if (!alone) {
    conflict = SlotHeld(lock, kCompat) || (want_read && SlotHeld(lock, kDenyRead)) ||
               (want_write && SlotHeld(lock, kDenyWrite)) ||
               (deny_read && SlotHeld(lock, kAccRead)) || (deny_write && SlotHeld(lock, kAccWrite));
  }
  bool current = false;
  int link_error = 0;
  if (!conflict) {
    bool slots[kPresence] = {};
    slots[kOpenSlot] = true;
    slots[compat ? kCompat : kNonCompat] = true;
    slots[kAccRead] = want_read;
    slots[kAccWrite] = want_write;
    slots[kDenyRead] = deny_read;
    slots[kDenyWrite] = deny_write;
    SetSlots(lock, slots, F_RDLCK);
    // A delete takes the guard too (or the presence lock alone): the name
    // still stands for the file now, or the file went between the lookup
    // and the open.
    if (unnamed) {
      // The name, under the guard (or the presence lock alone): a delete
      // of it waits for them and then finds the file open.
      char self[40];
      std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
      current = linkat(AT_FDCWD, self, AT_FDCWD, r.host.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!current) link_error = errno;
      // The descriptor taken again through the name, so that the host's
      // tools see the file under its name and not as a deleted one.
      int named = current ? open(r.host.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW) : -1;
      struct stat st;
      if (named >= 0 && fstat(named, &st) == 0 && st.st_dev == opened.st_dev &&
          st.st_ino == opened.st_ino) {
        dup3(named, fd, O_CLOEXEC);
      }
      if (named >= 0) close(named);
    } else {
      struct stat named;
      current = lstat(r.host.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
                named.st_ino == opened.st_ino;
    }
  }
  if (alone) {
    SetSlot(lock, kPresence, F_RDLCK);  // others may come in now
  } else {
    DropShareGuard(lock);
  }
  if (conflict) return kErrSharingViolation;  // the descriptors close with file
  if (!current) {
    if (unnamed && link_error != EEXIST) {
      // No name can be given this way here (no /proc): name files at once.
      if (link_error == ENOENT || link_error == EPERM || link_error == EOPNOTSUPP) {
        unnamed_files = false;
        *again = true;
        return kErrFileNotFound;
      }
      return Dos::FromErrno(link_error);
    }
    // The name appeared (unnamed: another process made the file first,
    // or something that is no file stands there), or it went between the
    // lookup and the open: take the name as it stands now.
    *again = true;
    return unnamed ? kErrAccessDenied : kErrFileNotFound;
  }

  if (create_mode == 2 && !created) {
    // Cutting the file takes away every byte that another open has locked.
    if (opened.st_size > 0 && LockHeldByOther(lock, 0, kByteLockEnd)) return kErrLockViolation;
    if (ftruncate(fd, 0) != 0) return Dos::FromErrno(errno);
  }
  if (created || create_mode == 2) {
    StoreExtendedAttributes(r.host, static_cast<u8>((attr & (kAttrHidden | kAttrSystem)) |
                                                    kAttrArchive));
    if (attr & kAttrReadOnly) fchmod(fd, 0444);
  }
  u16 h = 0;
  e = AddHandle(file, &h);
  if (e) {
    if (created) unlink(r.host.c_str());
    return e;
  }
  *handle = h;
  return kOk;
}

u16 Dos::Open(const char* path, u8 mode, u16* handle) {
  return impl_->OpenCore(path, mode, 0, false, 0, handle);
}

u16 Dos::OpenShared(const char* path, u8 mode, int create_mode, u16* handle) {
  return impl_->OpenCore(path, mode, create_mode, false, 0, handle);
}

u16 Dos::Create(const char* path, u16 attr, u16* handle) {
  if (attr & (kAttrVolume | kAttrDirectory)) return kErrAccessDenied;
  return impl_->OpenCore(path, kOpenReadWrite, 2, false, attr, handle);
}

u16 Dos::CreateNew(const char* path, u16 attr, u16* handle) {
  if (attr & (kAttrVolume | kAttrDirectory)) return kErrAccessDenied;
  return impl_->OpenCore(path, kOpenReadWrite, 2, true, attr, handle);
}

u16 Dos::CreateUnique(char* path, u16 attr, u16* handle) {
  std::string dir = path;
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/' && dir.back() != ':')) dir += "\\";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    DateTime now = Now();
    u32 seed = static_cast<u32>(now.hour * 3600 + now.minute * 60 + now.second) * 2654435761u;
    seed ^= ++impl_->unique_counter * 40503u + static_cast<u32>(getpid());
    char name[9];
    std::snprintf(name, sizeof name, "%08X", seed);
    std::string full = dir + name;
    u16 e = CreateNew(full.c_str(), attr, handle);
    if (e == kOk) {
      std::memcpy(path, full.c_str(), full.size() + 1);
      return kOk;
    }
    if (e != kErrFileExists) return e;
  }
  return kErrCannotMake;
}

u16 Dos::Read(u16 handle, void* buffer, u16 count, u16* got) {
  impl_->CheckBreak();
  *got = 0;
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  if (!f->readable) return kErrAccessDenied;
  char* out = static_cast<char*>(buffer);
  if (f->device >= 0) {
    if (f->device != kDevStdin && f->device != kDevConsole) return kOk;
    while (*got < count) {
      int c = ReadKeyNoEcho();
      if (c < 0) break;
      out[(*got)++] = static_cast<char>(c);
      if (c == '\r' || c == '\n') break;
    }
    return kOk;
  }
  if (count == 0) return kOk;
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0) return FromErrno(errno);
  if (LockHeldByOther(f->lock_fd, pos, count)) return kErrLockViolation;
  std::size_t total = 0;
  while (total < count) {
    ssize_t n = read(f->fd, out + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FromErrno(errno);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  *got = static_cast<u16>(total);
  return kOk;
}

u16 Dos::Write(u16 handle, const void* buffer, u16 count, u16* written) {
  *written = 0;
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  if (!f->writable) return kErrAccessDenied;
  const char* in = static_cast<const char*>(buffer);
  if (f->device >= 0) {
    if (f->device == kDevStdout || f->device == kDevConsole) PutOut(std::string(in, count));
    if (f->device == kDevStderr) PutErr(std::string(in, count));
    *written = count;
    return kOk;
  }
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0) return FromErrno(errno);
  if (count == 0) {
    // A write of zero bytes makes the position the end of the file. What it
    // would cut away must not hold a lock of another open, nor lie below one.
    struct stat st;
    if (fstat(f->fd, &st) != 0) return FromErrno(errno);
    if (pos < st.st_size && LockHeldByOther(f->lock_fd, pos, kByteLockEnd - pos)) {
      return kErrLockViolation;
    }
    if (ftruncate(f->fd, pos) != 0) return FromErrno(errno);
    f->written = true;
    return kOk;
  }
  if (LockHeldByOther(f->lock_fd, pos, count)) return kErrLockViolation;
  std::size_t total = 0;
  while (total < count) {
    ssize_t n = write(f->fd, in + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (total > 0 && errno == ENOSPC) break;
      return FromErrno(errno);
    }
    total += static_cast<std::size_t>(n);
  }
  *written = static_cast<u16>(total);
  f->written = true;
  return kOk;
}

u16 Dos::Seek(u16 handle, std::int32_t offset, u8 origin, u32* position) {
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  if (origin > kSeekEnd) return kErrInvalidFunction;
  if (f->device >= 0) {
    if (position) *position = 0;
    return kOk;
  }
  off_t base = 0;
  if (origin == kSeekCur) base = lseek(f->fd, 0, SEEK_CUR);
  if (origin == kSeekEnd) base = lseek(f->fd, 0, SEEK_END);
  if (base < 0) return FromErrno(errno);
  // DOS positions are 32-bit: a position before the start wraps around.
  u32 target = static_cast<u32>(static_cast<std::int64_t>(base) + offset);
  if (lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) return FromErrno(errno);
  if (position) *position = target;
  return kOk;
}

u16 Dos::Close(u16 handle) {
  Process& p = impl_->Current();
  auto it = p.handles.find(handle);
  if (it == p.handles.end()) return kErrInvalidHandle;
  std::shared_ptr<OpenFile> f = it->second;
  p.handles.erase(it);
  if (f->device < 0 && f->written && f.use_count() == 1) {
    struct stat st;
    if (fstat(f->fd, &st) == 0) {
      u8 attr = HostAttributes(f->host_path, st);
      if (!(attr & kAttrArchive)) StoreExtendedAttributes(f->host_path, attr | kAttrArchive);
    }
  }
  return kOk;
}

u16 Dos::Commit(u16 handle) {
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  if (f->device < 0 && fsync(f->fd) != 0) return FromErrno(errno);
  return kOk;
}

u16 Dos::Duplicate(u16 handle, u16* copy) {
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  return impl_->AddHandle(f, copy);
}

u16 Dos::GetFileTime(u16 handle, u16* date, u16* time) {
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  if (f->device >= 0) return kErrInvalidFunction;
  struct stat st;
  if (fstat(f->fd, &st) != 0) return FromErrno(errno);
  PackStat(st, date, time);
  return kOk;
}

u16 Dos::SetFileTime(u16 handle, u16 date, u16 time) {
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  if (f->device >= 0) return kErrInvalidFunction;
  std::tm tm {};
  tm.tm_year = (date >> 9) + 80;
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return kErrInvalidData;
  struct timespec ts[2];
  ts[0].tv_sec = t;
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  if (futimens(f->fd, ts) != 0) return FromErrno(errno);
  return kOk;
}

u16 Dos::Lock(u16 handle, u32 offset, u32 length) {
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  if (f->device >= 0) return kErrInvalidFunction;
  if (length == 0) return kOk;
  std::uint64_t end = std::uint64_t(offset) + length;
  for (auto& l : f->locks) {
    if (offset < std::uint64_t(l.first) + l.second && l.first < end) return kErrLockViolation;
  }
  if (SetByteLock(f->lock_fd, offset, length, F_WRLCK) != 0) {
    return errno == EAGAIN || errno == EACCES ? kErrLockViolation : FromErrno(errno);
  }
  f->locks.emplace_back(offset, length);
  return kOk;
}

u16 Dos::Unlock(u16 handle, u32 offset, u32 length) {
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  if (f->device >= 0) return kErrInvalidFunction;
  auto it = std::find(f->locks.begin(), f->locks.end(), std::make_pair(offset, length));
  if (it == f->locks.end()) return kErrLockViolation;
  SetByteLock(f->lock_fd, offset, length, F_UNLCK);
  f->locks.erase(it);
  return kOk;
}

// --- Names.

u16 Dos::Delete(const char* path) {
  impl_->CheckBreak();
  Resolved r;
  u16 e = impl_->ResolvePath(path, 0, &r);
  if (e) return e;
  if (NamesDevice(r)) return kErrAccessDenied;
  if (!r.exists) return kErrFileNotFound;
  if (r.is_root || S_ISDIR(r.st.st_mode)) return kErrAccessDenied;
  if (ReadOnlyFile(r.st)) return kErrAccessDenied;
  return impl_->UnlessInUse(r.st, [&]() -> u16 {
    struct stat named;
    if (lstat(r.host.c_str(), &named) != 0 || named.st_ino != r.st.st_ino ||
        named.st_dev != r.st.st_dev) {
      return kErrFileNotFound;  // deleted or replaced meanwhile
    }
    return unlink(r.host.c_str()) == 0 ? kOk : FromErrno(errno);
  });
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
  return S_ISREG(a.st.st_mode) ? impl_->UnlessInUse(a.st, move) : move();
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
  if (S_ISREG(r.st.st_mode)) {
    mode_t mode = r.st.st_mode & 07777;
    mode = (attr & kAttrReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (chmod(r.host.c_str(), mode) != 0) return FromErrno(errno);
  }
  StoreExtendedAttributes(r.host, static_cast<u8>(attr), S_ISDIR(r.st.st_mode));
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

// --- IOCTL.

u16 Dos::IoctlDriveRemote(u8 drive, u16* dx) {
  int d = drive == 0 ? impl_->current_drive : drive - 1;
  if (d < 0 || d > 25 || impl_->drives[d].kind == Drive::kNone) return kErrInvalidDrive;
  *dx = impl_->drives[d].kind == Drive::kNetwork ? 0x1000 : 0x0000;
  return kOk;
}

u16 Dos::IoctlHandleRemote(u16 handle, u16* dx, u16* cx) {
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  if (f->device >= 0) {
    *dx = 0x0080;
    if (cx) *cx = 0;
    return kOk;
  }
  u16 info = static_cast<u16>(f->drive < 0 ? 0 : f->drive & 0x3F);
  if (f->remote) info |= 0x8000;
  *dx = info;
  if (cx) *cx = f->connection;
  return kOk;
}

u16 Dos::IoctlInputStatus(u16 handle, u8* status) {
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  if (f->device >= 0) {
    *status = f->device == 0 ? (KeyReady() ? 0xFF : 0x00) : 0xFF;
    return kOk;
  }
  struct stat st;
  if (fstat(f->fd, &st) != 0) return FromErrno(errno);
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  *status = pos < st.st_size ? 0xFF : 0x00;
  return kOk;
}

}  // namespace dos
