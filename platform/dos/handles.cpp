// Handles and transfers: the per-process handle tables, open and create
// with their sharing modes, read, write (a write of 0 bytes sets the end of
// the file), seek and close, byte locks, and handles handed to another
// host process. The sharing rule and the locks are the lock database's
// (lock_database.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "dos/impl.h"

namespace dos {

namespace {

constexpr int kMaxHandles = 20;  // the process handle table of DOS

// While it lives, the interrupt check of a read leaves the bursts running.
class KeepBursts {
 public:
  explicit KeepBursts(BusyHook& hook) : hook_(hook), was_(hook.in_read) { hook_.in_read = true; }
  ~KeepBursts() { hook_.in_read = was_; }
  KeepBursts(const KeepBursts&) = delete;
  KeepBursts& operator=(const KeepBursts&) = delete;

 private:
  BusyHook& hook_;
  bool was_;
};

// The directory of a host path, where the lock database failed.
std::string DirectoryOf(const std::string& host_path) {
  std::size_t cut = host_path.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : host_path.substr(0, cut ? cut : 1);
}

}  // namespace

// One open of a host file (the system file table entry); handles that
// were duplicated share it.
struct OpenFile {
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
  int fd = -1;       // readable whatever the access: its description carries the locks
  int device = -1;   // a DeviceKind; -1 a file
  bool readable = false, writable = false;
  u8 share = 0;  // the sharing field as DOS took it (a read-only file's compatibility read: deny write)
  dev_t dev = 0;  // the host file
  ino_t ino = 0;
  std::string host_path;
  int drive = -1;  // 0 = A:; -1 for a network path
  u8 connection = 0;
  bool remote = false;
  bool written = false;
  OpenLocks locks;  // its sharing mode, byte locks and transfers
};

struct Process {
  std::map<u16, std::shared_ptr<OpenFile>> handles;
};

struct HandleState {
  std::map<u16, Process> processes;  // by PSP
  // Whether the host can make a file without a name and name it later
  // (new files are named only once their open holds them).
  bool unnamed_files = true;
  u32 unique_counter = 0;  // of the names CreateUnique tries
  std::set<std::string> lock_failures_told;  // directories
};

HandleState* NewHandleState() { return new HandleState(); }
void HandleStateDeleter::operator()(HandleState* state) const { delete state; }

OpenFile::~OpenFile() {
  locks.Release();
  if (fd >= 0) close(fd);
}

u16 Dos::Impl::LockFailed(u16 error, const std::string& dir, const LockFailure& failure) {
  if (failure.error && handles->lock_failures_told.insert(dir).second) {
    TellError("Files in " + dir + " cannot be shared: the host keeps no locks there (" +
              std::strerror(failure.error) + ").\n");
  }
  return error;
}

// --- Handles.

Process& Dos::Impl::Current() {
  auto it = handles->processes.find(psp);
  if (it != handles->processes.end()) return it->second;
  Process& p = handles->processes[psp];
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
  auto it = impl_->handles->processes.find(psp);
  if (it == impl_->handles->processes.end()) return;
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
  auto it = impl_->handles->processes.find(psp);
  if (it == impl_->handles->processes.end()) return out;
  for (const auto& [number, f] : it->second.handles) {
    if (number < 5 || f->device >= 0) continue;
    HandleTransfer t;
    t.handle = number;
    t.fd = f->fd;
    // Nothing of this process's may stay announced through a description
    // that another process holds from now on.
    f->locks.EndBurst();
    t.readable = f->readable;
    t.writable = f->writable;
    t.remote = f->remote;
    t.written = f->written;
    t.share = f->share;
    t.connection = f->connection;
    t.drive = f->drive;
    t.host_path = f->host_path;
    t.locks = f->locks.locks();
    out.push_back(std::move(t));
  }
  return out;
}

u16 Dos::AdoptHandle(u16 psp, const HandleTransfer& t) {
  auto file = std::make_shared<OpenFile>();
  file->fd = t.fd;
  if (t.fd < 0) return kErrInvalidHandle;
  if (t.handle < 5 || t.handle >= kMaxHandles) return kErrInvalidHandle;
  file->readable = t.readable;
  file->writable = t.writable;
  file->remote = t.remote;
  file->written = t.written;
  file->share = t.share;
  file->connection = t.connection;
  file->drive = t.drive;
  file->host_path = t.host_path;
  struct stat st;
  if (fstat(t.fd, &st) != 0) return kErrInvalidHandle;
  file->dev = st.st_dev;
  file->ino = st.st_ino;
  // Its description holds its sharing mode and its locks already.
  ShareMode mode;
  mode.reads = t.readable;
  mode.writes = t.writable;
  mode.sharing = t.share;
  file->locks.Adopt(t.fd, st.st_dev, st.st_ino, mode, t.locks);
  u16 saved = impl_->psp;
  impl_->psp = psp;
  impl_->Current().handles[t.handle] = std::move(file);
  impl_->psp = saved;
  return kOk;
}

// --- Open and create.

namespace {

// What one open asks for.
struct OpenRequest {
  u8 access = kOpenRead;
  u8 sharing = kSharingCompat;
  int create_mode = 0;     // 0 open, 1 create when missing, 2 cut or create
  bool exclusive = false;  // the name must be new (5Bh)
  u16 attr = 0;            // of a file made or cut
  bool reads() const { return access != kOpenWrite; }
  bool writes() const { return access != kOpenRead || create_mode == 2; }
};

// Where an open that is being made stands.
struct Opening {
  OpenRequest request;
  Resolved r;
  std::shared_ptr<OpenFile> file;
  struct stat st {};  // the host file as opened
  bool created = false;
  bool unnamed = false;  // made without a name, which it gets once it is admitted
  bool again = false;    // the name changed meanwhile: open it again as it stands now
};

// NUL and CON are there; a program cannot reach the other devices here.
u16 OpenDevice(Dos::Impl& dos, Opening& o, u16* handle) {
  int device = DeviceNamed(o.r.canon.parts.back());
  if (device != kDevNull && device != kDevConsole) return kErrAccessDenied;
  auto file = std::make_shared<OpenFile>();
  file->device = device;
  file->readable = o.request.reads();
  file->writable = o.request.access != kOpenRead;
  return dos.AddHandle(file, handle);
}

// Opens the host file at its name, or makes it: a new file is made without
// a name and named only once its open is admitted, so that no other
// process can open or delete it before this open holds it. Where the host
// cannot make such files, the name is made at once. The descriptor may
// read whatever the access asked for: its description carries the open's
// read locks.
u16 OpenHostFile(bool* unnamed_files, Opening& o) {
  const OpenRequest& q = o.request;
  const Resolved& r = o.r;
  int fd = -1;
  if (r.exists) {
    if (q.exclusive) return kErrFileExists;
    if (S_ISDIR(r.st.st_mode)) return kErrAccessDenied;
    if (q.writes() && ReadOnlyFile(r.st)) return kErrAccessDenied;
    fd = open(r.host.c_str(), (q.writes() ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      o.again = errno == ENOENT;
      return Dos::FromErrno(errno);
    }
  } else {
    if (q.create_mode == 0) return kErrFileNotFound;
    if (!IsValid83(r.name)) return kErrPathNotFound;
    if (*unnamed_files) {
      fd = open(r.parent.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd >= 0) {
        o.unnamed = true;
      } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        *unnamed_files = false;
      } else {
        return Dos::FromErrno(errno);
      }
    }
    if (!o.unnamed) {
      fd = open(r.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0) {
        if (errno != EEXIST) return Dos::FromErrno(errno);
        // Made by another process first (taken as it stands now), or
        // something that is no file stands there.
        struct stat there;
        o.again = lstat(r.host.c_str(), &there) != 0 || S_ISREG(there.st_mode);
        return kErrAccessDenied;
      }
    }
    o.created = true;
  }
  auto file = std::make_shared<OpenFile>();
  file->fd = fd;  // closed with file from here on
  file->readable = q.reads();
  file->writable = q.access != kOpenRead;
  file->host_path = r.host;
  file->drive = r.drive;
  file->connection = r.connection;
  file->remote = r.remote;
  o.file = file;
  if (fstat(fd, &o.st) != 0) return Dos::FromErrno(errno);
  if (!S_ISREG(o.st.st_mode)) return kErrAccessDenied;  // a host device or pipe
  file->dev = o.st.st_dev;
  file->ino = o.st.st_ino;
  return kOk;
}

// Whether this DOS process holds the host file in compatibility mode.
bool HeldInCompatibilityMode(Dos::Impl& dos, const OpenFile& file) {
  for (const auto& [number, other] : dos.Current().handles) {
    if (other.get() != &file && other->locks.admitted() && other->dev == file.dev &&
        other->ino == file.ino && other->locks.mode().sharing == kSharingCompat) {
      return true;
    }
  }
  return false;
}

// Takes the open's place among the file's opens, as the sharing rule
// allows.
u16 AdmitOpen(Dos::Impl& dos, Opening& o) {
  OpenFile& file = *o.file;
  ShareMode mode = TakenMode(o.request.access, o.request.sharing, o.request.create_mode == 2,
                             ReadOnlyFile(o.st));
  file.share = mode.sharing;
  OpenLocks::Admission how = OpenLocks::Admission::kTest;
  if (o.unnamed) {
    how = OpenLocks::Admission::kAlone;  // nobody else can reach it yet
  } else if (mode.sharing == kSharingCompat && HeldInCompatibilityMode(dos, file)) {
    how = OpenLocks::Admission::kBesideOwn;  // this process holds it already: nobody else does
  }
  LockFailure failure;
  u16 e = file.locks.Admit(file.fd, file.dev, file.ino, mode, how, &failure);
  if (e == kErrSharingBufferExceeded) return dos.LockFailed(e, o.r.parent, failure);
  return e;
}

// The open is admitted: the file must still stand at its name (a delete or
// rename that came before the admission took it away), and a file made
// without a name gets it now.
u16 CheckName(bool* unnamed_files, Opening& o) {
  OpenFile& file = *o.file;
  const std::string& host = o.r.host;
  if (!o.unnamed) {
    struct stat named;
    const bool there = lstat(host.c_str(), &named) == 0;
    if (!there || named.st_dev != o.st.st_dev || named.st_ino != o.st.st_ino) {
      // A symbolic link at the name is not followed to its file; anything
      // else went between the lookup and the open.
      o.again = !there || !S_ISLNK(named.st_mode);
      return kErrFileNotFound;
    }
    // Made read-only meanwhile (the change came before the admission).
    if (o.request.writes() && ReadOnlyFile(named)) return kErrAccessDenied;
    return kOk;
  }
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.fd);
  if (linkat(AT_FDCWD, self, AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    int err = errno;
    if (err == EEXIST) {
      // Something that is no file stands there (a link that leads nowhere,
      // which no lookup finds): nothing can be made at the name.
      struct stat there;
      if (lstat(host.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) return kErrAccessDenied;
      // Another process made the name first: take the name as it stands now.
      o.again = true;
      return kErrAccessDenied;
    }
    // No name can be given this way here (no /proc): name files at once.
    if (err == ENOENT || err == EPERM || err == EOPNOTSUPP) {
      *unnamed_files = false;
      o.again = true;
      return kErrFileNotFound;
    }
    return Dos::FromErrno(err);
  }
  // The descriptor taken again through the name, so that the host's tools
  // see the file under its name and not as a deleted one; the new
  // description takes the open's place before the old one goes.
  int named = open(host.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  struct stat st;
  if (named >= 0 && fstat(named, &st) == 0 && st.st_dev == o.st.st_dev &&
      st.st_ino == o.st.st_ino && file.locks.AlsoOn(named)) {
    dup3(named, file.fd, O_CLOEXEC);
  }
  if (named >= 0) close(named);
  return kOk;
}

// Create over a file, or an sopen with O_TRUNC: the cut takes away every
// byte, none of which another open may hold locked.
u16 CutIfAsked(Opening& o) {
  if (o.request.create_mode != 2 || o.created) return kOk;
  OpenFile& file = *o.file;
  Transfer cut(file.locks);
  if (o.st.st_size > 0 && cut.Begin(0, kToTheEnd) != kOk) return kErrLockViolation;
  if (ftruncate(file.fd, 0) != 0) return Dos::FromErrno(errno);
  return kOk;
}

u16 OpenOnce(Dos::Impl& dos, const char* path, Opening& o, u16* handle) {
  u16 e = dos.ResolvePath(path, 0, &o.r);
  if (e) return e;
  if (o.r.is_root) return kErrAccessDenied;
  if (NamesDevice(o.r)) return OpenDevice(dos, o, handle);
  if ((e = OpenHostFile(&dos.handles->unnamed_files, o)) != kOk) return e;
  if ((e = AdmitOpen(dos, o)) != kOk) return e;  // the descriptor closes with the open
  if ((e = CheckName(&dos.handles->unnamed_files, o)) != kOk) return e;
  if ((e = CutIfAsked(o)) != kOk) return e;
  if (o.created || o.request.create_mode == 2) {
    StoreExtendedAttributes(o.r.host, static_cast<u8>((o.request.attr & (kAttrHidden | kAttrSystem)) |
                                                      kAttrArchive));
    if (o.request.attr & kAttrReadOnly) fchmod(o.file->fd, 0444);
  }
  u16 h = 0;
  e = dos.AddHandle(o.file, &h);
  if (e) {
    if (o.created) unlink(o.r.host.c_str());
    return e;
  }
  *handle = h;
  return kOk;
}

}  // namespace

u16 Dos::Impl::OpenCore(const char* path, u8 mode, int create_mode, bool exclusive, u16 attr,
                        u16* handle) {
  CheckBreak();
  OpenRequest request;
  request.access = mode & 7;
  request.sharing = (mode >> 4) & 7;
  request.create_mode = create_mode;
  request.exclusive = exclusive;
  request.attr = attr;
  // DOS takes the mode's low four bits as the access code: bit 3 is no
  // access DOS knows.
  if ((mode & 0x08) || request.access > 2 || request.sharing > kSharingDenyNone) {
    return kErrInvalidAccess;
  }
  // A name may appear or vanish between its lookup and its open, when
  // another process creates or deletes it: the open is made again on the
  // name as it stands then, so that it fails only for a real cause.
  constexpr int kAttempts = 100;
  u16 e = kOk;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Opening o;
    o.request = request;
    e = OpenOnce(*this, path, o, handle);
    if (!o.again) return e;
  }
  // Other processes kept making and removing the file at the name faster
  // than it could be taken: to a create that is a file in use by another
  // process, not a refusal of access.
  if (create_mode != 0) return kErrSharingViolation;
  return e;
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
    seed ^= ++impl_->handles->unique_counter * 40503u + static_cast<u32>(getpid());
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
  {
    // An interrupt is acted on here; the transfers before it go on.
    KeepBursts keep(impl_->busy_hook);
    impl_->CheckBreak();
  }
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
  Transfer transfer(f->locks);
  if (u16 e = transfer.Begin(Transfer::kAtPosition, count)) return e;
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
  if (count == 0) {
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0) return FromErrno(errno);
    // A write of zero bytes makes the position the end of the file. What it
    // would cut away must not hold a lock of another open, nor lie below one.
    struct stat st;
    if (fstat(f->fd, &st) != 0) return FromErrno(errno);
    Transfer cut(f->locks);
    if (pos < st.st_size && cut.Begin(pos, kToTheEnd - static_cast<std::uint64_t>(pos)) != kOk) {
      return kErrLockViolation;
    }
    if (ftruncate(f->fd, pos) != 0) return FromErrno(errno);
    f->written = true;
    return kOk;
  }
  Transfer transfer(f->locks);
  if (u16 e = transfer.Begin(Transfer::kAtPosition, count)) return e;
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
  LockFailure failure;
  u16 e = f->locks.Lock(offset, length, &failure);
  if (e == kErrSharingBufferExceeded) return impl_->LockFailed(e, DirectoryOf(f->host_path), failure);
  return e;
}

u16 Dos::Unlock(u16 handle, u32 offset, u32 length) {
  auto f = impl_->Get(handle);
  if (!f) return kErrInvalidHandle;
  if (f->device >= 0) return kErrInvalidFunction;
  return f->locks.Unlock(offset, length);
}

// --- IOCTL.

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
