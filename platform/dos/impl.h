// Internal state of the DOS layer, shared by its source files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/names.h"

namespace dos {

// Character devices behind a handle.
enum DeviceKind {
  kDevStdin = 0,
  kDevStdout = 1,
  kDevStderr = 2,
  kDevAux = 3,
  kDevPrinter = 4,
  kDevConsole = 5,  // CON opened by name: the keyboard in, standard output out
  kDevNull = 6,     // NUL: nothing in, everything out
};

// One open of a host file (the system file table entry); handles that
// were duplicated share it.
struct OpenFile {
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
  int fd = -1;
  int lock_fd = -1;  // the host file's lock file: this open's sharing slots and byte locks
  dev_t lock_dev = 0;  // the lock file itself, as lock_fd was opened (0: not known)
  ino_t lock_ino = 0;
  pid_t opener = 0;     // the host process that made lock_fd
  bool handed = false;  // given to or taken from another process
  int device = -1;   // a DeviceKind; -1 a file
  bool readable = false, writable = false;
  u8 share = 0;  // as DOS took it (a read-only file's compatibility read: deny write)
  dev_t dev = 0;  // the host file
  ino_t ino = 0;
  std::string host_path;
  int drive = -1;  // 0 = A:; -1 for a network path
  u8 connection = 0;
  bool remote = false;
  bool written = false;
  std::vector<std::pair<u32, u32>> locks;  // (offset, length) held by this open
};

struct Process {
  std::map<u16, std::shared_ptr<OpenFile>> handles;
};

// A DOS path resolved onto the host.
struct Resolved {
  CanonicalPath canon;
  std::string root;    // the host directory of the drive's or volume's root
  std::string host;    // the host path (existing or to be made)
  std::string parent;  // the host directory holding the last component
  std::string name;    // host name of the last component (new names: 8.3, upper case)
  bool exists = false;
  bool is_root = false;
  struct stat st {};
  int drive = -1;
  u8 connection = 0;
  bool remote = false;
};

struct Dos::Impl {
  Drive drives[26];
  u8 current_drive = 2;
  VolumeResolver resolver;
  DriveRefresh drive_refresh;
  // Whether the host can make a file without a name and name it later
  // (new files are named only once their open holds them).
  bool unnamed_files = true;

  std::vector<std::string> env_entries;
  std::vector<char> env_block;
  std::string tail;
  std::string machine_name;

  bool fixed_clock = false;
  DateTime clock;

  std::shared_ptr<OutputSink> out, err;
  std::shared_ptr<KeySource> keys;
  std::function<void()> idle_hook;

  Memory memory;
  u16 psp = 0x1000;
  u16 own_psp = 0x1000;
  std::function<void(u16, u16)> psp_hook;
  bool has_arena = false;

  ExecHook exec_hook;
  std::function<void()> replaced_hook;
  std::function<void()> pre_exec_hook;

  // Interrupts.
  std::function<void()> break_routine;
  std::function<void()> break_fallback;
  std::function<void()> busy_hook;
  int critical_depth = 0;
  bool break_requested = false;
  bool breaking = false;
  void CheckBreak();

  std::map<u16, Process> processes;
  NameIndex names;
  DirectoryCache directories;
  u32 unique_counter = 0;

  // Path resolution.
  u16 ResolvePath(const char* path, unsigned flags, Resolved* r);
  // known: a lookup made earlier in the same call on the same drive or
  // volume, whose root is taken again without asking the network.
  u16 ResolveCanonical(const CanonicalPath& canon, Resolved* r, const Resolved* known = nullptr);

  // Handles of the current process.
  Process& Current();
  std::shared_ptr<OpenFile> Get(u16 handle);
  u16 AddHandle(std::shared_ptr<OpenFile> file, u16* handle);

  u16 OpenCore(const char* path, u8 mode, int create_mode, bool exclusive, u16 attr,
               u16* handle);
  u16 OpenOnce(const char* path, u8 access, u8 share, int create_mode, bool exclusive, u16 attr,
               u16* handle, bool* again);
  u16 UnlessInUse(const struct stat& st, const std::function<u16()>& change);
};

// The lock database (share.cpp). Sharing modes live as read locks on
// reserved offsets far beyond any offset a DOS program can lock (DOS ranges
// end below 2^33); byte locks (5Ch) are write locks at their own offsets.
inline constexpr off_t kShareBase = off_t(1) << 62;
inline constexpr off_t kByteLockEnd = off_t(1) << 33;
enum ShareSlot {
  kGuard = 0,       // held exclusively while an open checks and takes its slots
  kAccRead = 1,     // the slots of the open's access and sharing mode
  kAccWrite = 2,
  kDenyRead = 3,
  kDenyWrite = 4,
  kCompat = 5,      // an open in compatibility mode
  kNonCompat = 6,   // an open in one of the four sharing modes
  kOpenSlot = 7,    // every open (a file in use is not deleted or renamed)
  kPresence = 8,    // every user of the lock file (it is removed by the last)
};
// The directory of the lock files, the same for every process of the host.
const std::string& ShareDirectory();
std::string ShareLockPath(dev_t dev, ino_t ino);
// Opens (or makes) the lock file of a host file and marks this user
// present; -1 and a DOS error when it cannot be had at once or after a
// short wait. alone, when given, is set when the lock file was just made
// and its presence lock is held exclusively: no other process uses the host
// file then, nor can begin to (take a slot, or pass an open's name check)
// until the presence lock is let go or shared.
// lock_st, when given, gets the lock file's own state.
int AcquireShareLock(dev_t dev, ino_t ino, u16* error, bool* alone = nullptr,
                     struct stat* lock_st = nullptr);
// Removes and closes a lock file that AcquireShareLock gave alone.
void ShareLockAloneDone(int fd, dev_t dev, ino_t ino);
// Puts this process's stand-in at the name of the lock file of a host file
// that has none: true when it stands there, held alone (as a lock file
// just made would be), until StandInBack takes it away again.
bool StandInForShareLock(dev_t dev, ino_t ino);
void StandInBack(dev_t dev, ino_t ino);
// Closes a lock file descriptor; the last user removes the lock file. sole:
// no other process can have the descriptor's open file description;
// lock_st, when known, is the lock file's state from AcquireShareLock.
void ReleaseShareLock(int fd, dev_t dev, ino_t ino, bool sole,
                      const struct stat* lock_st = nullptr);
// Removes a bounded number of this user's lock files that nobody uses (left
// by processes that ended without closing); the first open of a process
// does it once.
void SweepShareDirectory();
// The guard, taken at once or after a short wait; false when it stays busy.
bool TakeShareGuard(int fd);
void DropShareGuard(int fd);
// Whether an open other than the one of fd holds a lock in the range.
bool LockHeldByOther(int fd, off_t start, off_t len);
bool SlotHeld(int fd, int slot);
int SetSlot(int fd, int slot, short type);
// Sets the slots marked in wanted (guard to presence, not included), each
// run of neighbours in one call.
void SetSlots(int fd, const bool (&wanted)[kPresence], short type);
int SetByteLock(int fd, u32 offset, u32 length, short type);

// Host-side helpers.
std::string JoinHost(const std::string& dir, const std::string& name);
// The DOS attribute byte of a host file (read-only from the mode bits,
// hidden, system and archive from the extended attribute).
u8 HostAttributes(const std::string& host_path, const struct stat& st);
// Stores hidden, system and archive (and a directory's read-only bit) in
// the extended attribute; tolerates a file system without user extended
// attributes.
void StoreExtendedAttributes(const std::string& host_path, u8 attr, bool directory = false);
void PackStat(const struct stat& st, u16* date, u16* time);

}  // namespace dos
