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

// State that one source file of the layer keeps, defined there.
struct OpenFile;      // handles.cpp: one open of a host file
struct Process;       // handles.cpp: a DOS process's handle table
struct HandleState;   // handles.cpp: every process's handle table, how new files are made
struct ProgramState;  // process.cpp: environment, command tail, clock, arena, program execution
struct ConsoleState;  // console.cpp: the standard streams, the keys, the idle hook
struct InterruptState;  // interrupt.cpp: the break routine and the steps that hold it back
struct HandleStateDeleter {
  void operator()(HandleState* state) const;
};
struct ProgramStateDeleter {
  void operator()(ProgramState* state) const;
};
struct ConsoleStateDeleter {
  void operator()(ConsoleState* state) const;
};
struct InterruptStateDeleter {
  void operator()(InterruptState* state) const;
};
HandleState* NewHandleState();
ConsoleState* NewConsoleState();
InterruptState* NewInterruptState();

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

// What several source files of the layer share; what one file keeps to
// itself is that file's (program, handles).
struct Dos::Impl {
  // The drive table (drives.cpp; directory.cpp and process.cpp look up
  // current directories and host roots in it).
  Drive drives[26];
  u8 current_drive = 2;
  VolumeResolver resolver;
  DriveRefresh drive_refresh;

  u16 psp = 0x1000;  // the current process (50h): process.cpp sets it, handles.cpp uses its table

  // Interrupts: looked for at every call (interrupt.cpp); the bursts of
  // the lock database end at the same place (handles.cpp tells a read).
  BusyHook busy_hook;
  void CheckBreak();
  // A Ctrl-C read from the console: the interrupt, acted on as any other.
  void RaiseBreak();

  // Host names and directories found before (names.cpp), used by every
  // lookup of a path.
  NameIndex names;
  DirectoryCache directories;

  // What one source file keeps to itself.
  // (The console and the interrupts first: they go last, after every open
  // file has closed.)
  std::unique_ptr<ConsoleState, ConsoleStateDeleter> console;
  std::unique_ptr<InterruptState, InterruptStateDeleter> interrupts;
  std::unique_ptr<ProgramState, ProgramStateDeleter> program;
  std::unique_ptr<HandleState, HandleStateDeleter> handles;

  // A line of the layer's own on the error stream, as it stands, with no
  // look for an interrupt (console.cpp).
  void TellError(const std::string& line);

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
