// Internal state of the DOS layer, shared by its source files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/lock_database.h"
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

// What runs at every call that looks for an interrupt (CheckBreak): the
// lock database's bursts end there, since a call that is no transfer, or a
// wait for a key, must not keep another station's lock request waiting;
// a read, whose transfer goes on, keeps them. Then the program's own hook
// (SetBusyHook) runs.
class BusyHook {
 public:
  BusyHook& operator=(std::function<void()> hook) {
    hook_ = std::move(hook);
    return *this;
  }
  explicit operator bool() const { return true; }
  void operator()() const {
    if (!in_read) EndBursts();
    if (hook_) hook_();
  }
  bool in_read = false;

 private:
  std::function<void()> hook_;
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
  BusyHook busy_hook;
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

  // Open, create and the C runtime's sopen (handles.cpp).
  u16 OpenCore(const char* path, u8 mode, int create_mode, bool exclusive, u16 attr,
               u16* handle);
  // Runs change (a delete, rename or attribute change of a host file, as
  // lookup r found it) unless an open of any process holds the file: 5 then
  // (directory.cpp).
  u16 ChangeUnlessOpen(const Resolved& r, const std::function<u16()>& change);
  // The answer to a lock database that cannot be kept where dir is: its
  // error code; the first time in this run for dir, one line on the error
  // stream says where and why (handles.cpp).
  u16 LockFailed(u16 error, const std::string& dir, const LockFailure& failure);
  std::set<std::string> lock_failures_told;
};

// Host-side helpers.
std::string JoinHost(const std::string& dir, const std::string& name);
// A regular file without the owner's write permission: DOS's read-only.
bool ReadOnlyFile(const struct stat& st);
// The DOS name as DOS cuts it to 8.3.
std::string Truncate83(const std::string& name);
// Finds the host entry for one DOS component of dir (drives.cpp).
bool FindEntry(NameIndex& index, const std::string& dir, const std::string& part,
               std::string* host_name, NameIndex::Stamp* stamp = nullptr);
// The character device a component names (a DeviceKind), -1 for none.
int DeviceNamed(const std::string& component);
bool NamesDevice(const Resolved& r);
// The DOS attribute byte of a host file (read-only from the mode bits,
// hidden, system and archive from the extended attribute).
u8 HostAttributes(const std::string& host_path, const struct stat& st);
// Stores hidden, system and archive (and a directory's read-only bit) in
// the extended attribute; tolerates a file system without user extended
// attributes.
void StoreExtendedAttributes(const std::string& host_path, u8 attr, bool directory = false);
void PackStat(const struct stat& st, u16* date, u16* time);

}  // namespace dos
