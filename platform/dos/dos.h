// The DOS services the programs are written against.
//
// Every call answers with a DOS error code (0 = success) and never throws.
// Paths are DOS paths (drive, relative, UNC or NetWare forms); the layer
// resolves them against its drive table and maps them onto host files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dos {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// DOS error codes used by the layer.
inline constexpr u16 kOk = 0;
inline constexpr u16 kErrInvalidFunction = 1;
inline constexpr u16 kErrFileNotFound = 2;
inline constexpr u16 kErrPathNotFound = 3;
inline constexpr u16 kErrTooManyOpenFiles = 4;
inline constexpr u16 kErrAccessDenied = 5;
inline constexpr u16 kErrInvalidHandle = 6;
inline constexpr u16 kErrMemoryBlocksDestroyed = 7;
inline constexpr u16 kErrInsufficientMemory = 8;
inline constexpr u16 kErrInvalidBlock = 9;
inline constexpr u16 kErrInvalidEnvironment = 10;
inline constexpr u16 kErrInvalidFormat = 11;
inline constexpr u16 kErrInvalidAccess = 12;
inline constexpr u16 kErrInvalidData = 13;
inline constexpr u16 kErrInvalidDrive = 15;
inline constexpr u16 kErrCurrentDirectory = 16;
inline constexpr u16 kErrNotSameDevice = 17;
inline constexpr u16 kErrNoMoreFiles = 18;
inline constexpr u16 kErrWriteProtect = 19;
inline constexpr u16 kErrWriteFault = 29;
inline constexpr u16 kErrReadFault = 30;
inline constexpr u16 kErrGeneralFailure = 31;
inline constexpr u16 kErrSharingViolation = 32;
inline constexpr u16 kErrLockViolation = 33;
// The sharing state of a file cannot be kept (its file system keeps no locks).
inline constexpr u16 kErrSharingBufferExceeded = 36;
inline constexpr u16 kErrDiskFull = 39;
inline constexpr u16 kErrNetworkPathNotFound = 53;
inline constexpr u16 kErrFileExists = 80;
inline constexpr u16 kErrCannotMake = 82;
inline constexpr u16 kErrInvalidParameter = 87;

// File attributes.
inline constexpr u8 kAttrReadOnly = 0x01;
inline constexpr u8 kAttrHidden = 0x02;
inline constexpr u8 kAttrSystem = 0x04;
inline constexpr u8 kAttrVolume = 0x08;
inline constexpr u8 kAttrDirectory = 0x10;
inline constexpr u8 kAttrArchive = 0x20;

// Open modes (function 3Dh): access in bits 0-2, sharing in bits 4-6.
inline constexpr u8 kOpenRead = 0x00;
inline constexpr u8 kOpenWrite = 0x01;
inline constexpr u8 kOpenReadWrite = 0x02;
inline constexpr u8 kShareCompat = 0x00;
inline constexpr u8 kShareDenyAll = 0x10;
inline constexpr u8 kShareDenyWrite = 0x20;
inline constexpr u8 kShareDenyRead = 0x30;
inline constexpr u8 kShareDenyNone = 0x40;

// Seek origins (function 42h).
inline constexpr u8 kSeekSet = 0;
inline constexpr u8 kSeekCur = 1;
inline constexpr u8 kSeekEnd = 2;

// Result of find first / find next (functions 4Eh / 4Fh); the search state
// lives in the struct, as it lived in the DTA.
struct FindData {
  char name[13] = {};  // 8.3, upper case, NUL-terminated
  u8 attr = 0;
  u32 size = 0;
  u16 date = 0;  // packed: (year-1980)<<9 | month<<5 | day
  u16 time = 0;  // packed: hour<<11 | minute<<5 | second/2
  // Search state (private to the layer).
  std::vector<std::string> pending_host_names;
  std::string host_dir;
  std::string pattern;  // 11-character FCB form
  u8 search_attr = 0;
  bool active = false;
};

// One drive of the drive table.
struct Drive {
  enum Kind { kNone, kLocal, kNetwork } kind = kNone;
  std::string host_root;  // host directory that stands for the drive's root
  std::string cwd;        // current directory below the root, "" or "DIR\SUB"
  u8 connection = 0;      // NetWare connection (network drives)
  std::string server;     // server and volume (network drives)
  std::string volume;
};

// A DOS path in canonical form: a drive path (drive, components) or a
// network path (server, volume, components). Components are upper case,
// "." and ".." are resolved and never climb above the root.
struct CanonicalPath {
  bool network = false;
  int drive = -1;              // 0 = A: (drive paths)
  std::string server, volume;  // network paths; server "" = the default server
  std::vector<std::string> parts;
  // "C:\DIR\FILE.EXT", "\\SERVER\VOL\DIR", or "VOL:\DIR" without a server.
  std::string Text() const;
};

// Canonicalize flags.
enum : unsigned { kPathWildcards = 1 };  // '?' and '*' allowed in the last component

// The pure half of path resolution: turns a DOS path (drive, relative,
// UNC "\\SERVER\VOL\..." or NetWare "SERVER/VOL:path", "VOL:path") into
// its canonical form. cwd[d] is drive d's current directory below its root
// ("" or "DIR\SUB"); a relative path is taken against it. Errors: 3 for
// overlong paths, characters DOS refuses and incomplete network paths, 15
// for a drive letter that is no letter.
u16 Canonicalize(const std::string& path, u8 current_drive, const std::string (&cwd)[26],
                 unsigned flags, CanonicalPath* out);

// True when a host name is a valid 8.3 name (and so visible to searches).
bool IsValid83(const std::string& host_name);
// True when a name (with or without an extension, any case) is one of the
// character devices that every directory holds (NUL, CON, AUX, PRN, COM1-4,
// LPT1-3): no file or directory of that name can be made.
bool IsDeviceName(const std::string& name);
// The 11-character FCB form of a name or pattern ("*" fills with '?').
std::string FcbForm(const std::string& name);
// FCB-style match of an 11-character pattern against an 11-character name.
bool FcbMatch(const std::string& pattern11, const std::string& name11);

// Answers UNC and NetWare-form paths: given a server (may be empty: the
// default server) and a volume, gives the host directory of the volume and
// the connection it is reached through. Installed by the NetWare shell.
using VolumeResolver = std::function<u16(const std::string& server, const std::string& volume,
                                         std::string* host_root, u8* connection)>;
// Brings the drive table up to date before a drive path is resolved (the
// NetWare shell: the station's drives as the network holds them now); true
// when it changed the table.
using DriveRefresh = std::function<bool()>;

// The clock: local date and time. Tests set a fixed one.
struct DateTime {
  int year = 1994, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
u16 PackDate(int year, int month, int day);
u16 PackTime(int hour, int minute, int second);

// The simulated conventional memory: 1 MiB addressed by segment:offset.
class Memory {
 public:
  Memory();
  u8* At(u16 segment, u16 offset);
  u8 Byte(u16 segment, u16 offset) const;
  void SetByte(u16 segment, u16 offset, u8 value);
  u16 Word(u16 segment, u16 offset) const;
  void SetWord(u16 segment, u16 offset, u16 value);
  std::vector<u8>& Bytes() { return bytes_; }

  // Lets the size bytes from segment:0000 on be another buffer, such as
  // the data segment of a resident program that lives in another host
  // process. The buffer must stay valid until the overlay is removed.
  void Overlay(u16 segment, u8* bytes, std::size_t size);
  void RemoveOverlay(u16 segment);

 private:
  struct Region {
    std::size_t base = 0;
    std::size_t size = 0;
    u8* bytes = nullptr;
  };
  const u8* Find(u16 segment, u16 offset) const;
  std::vector<u8> bytes_;
  std::vector<Region> overlays_;
};

// One file handle of a process, as it travels to another host process
// (for a resident program, which keeps what was opened in its name).
struct HandleTransfer {
  u16 handle = 0;
  int fd = -1;  // the host descriptor: its description holds the sharing mode and locks
  bool readable = false, writable = false, remote = false;
  bool written = false;
  u8 share = 0;
  u8 connection = 0;
  int drive = -1;
  std::string host_path;
  std::vector<std::pair<u32, u32>> locks;  // (offset, length) held through it
};

// The stream a program writes its console text to.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(const char* data, std::size_t size) = 0;
};

// Console key input without echo (functions 07h/08h).
class KeySource {
 public:
  static constexpr int kEnd = -1;
  static constexpr int kInterrupted = -2;
  virtual ~KeySource() = default;
  // Blocks until a character is available; kEnd at end of input,
  // kInterrupted when an interrupt came while it waited.
  virtual int ReadChar() = 0;
  virtual bool CharReady() = 0;
};

// What a console line read (ReadConsoleLine) makes of the keys other than
// printable characters, Backspace and Enter.
struct LineRules {
  bool esc_cancels = false;    // Esc abandons the line (else it is a character)
  // Control characters are kept (else dropped); they and bytes from 80h up
  // are then not echoed.
  bool keep_controls = false;
};

class Dos {
 public:
  Dos();
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // --- Drive table and current directories.
  Drive& DriveEntry(int drive);  // 0 = A:
  void SetDrive(int drive, Drive d);
  u8 CurrentDrive() const;  // 0 = A:
  u16 SelectDrive(u8 drive);
  u16 ChDir(const char* path);
  u16 GetCurDir(u8 drive /*0 default, 1 = A:*/, char* out /*64 bytes, no drive, no leading \*/);
  void SetVolumeResolver(VolumeResolver resolver);
  void SetDriveRefresh(DriveRefresh refresh);

  // Resolves a DOS path to its canonical DOS form ("C:\DIR\FILE.EXT" or
  // "\\SERVER\VOL\DIR") and to the host path. Pure apart from the lookups
  // of existing names.
  u16 Resolve(const char* path, std::string* host_path, std::string* canonical = nullptr,
              u8* connection = nullptr);

  // --- Handles.
  // Handles 0-4 are the standard devices; files get 5 to 19, per process
  // (the current PSP selects the table; DOS closes a process's handles when
  // it ends). Sharing modes hold between every two opens of one host file,
  // in this process or another. Compatibility mode is exclusive: a file
  // open in it can be opened again only in it and only by the same process,
  // and a file open in a sharing mode cannot be opened in it; a read-only
  // open of a read-only file in compatibility mode counts as deny write.
  // Create (3Ch, 5Bh, 5Ah) opens in compatibility mode.
  // Byte locks are exclusive and mandatory: a read or write that touches a
  // range another open has locked fails with 33, and so does a cut (a write
  // of 0 bytes, a create over the file) through or below such a range.
  // Modes and locks hold between every process that reaches the file:
  // other Unix users who may read it (whoever owns it and may write it),
  // other mount namespaces, other hosts where the file system shares locks.
  // An open never waits long: a file that stays busy answers 32. Where the
  // file system keeps no locks, opens, deletes and locks answer 36 and the
  // layer says so once on the error stream; a file the user may write but
  // not read cannot be opened (5). Create is atomic for its caller while
  // other processes create or delete the name. NUL and CON name devices in
  // every directory; the other device names are refused (5). Read-only
  // files refuse write opens, creation over them and deletion (5), whoever
  // runs the program.
  u16 Open(const char* path, u8 mode, u16* handle);
  u16 Create(const char* path, u16 attr, u16* handle);     // 3Ch
  u16 CreateNew(const char* path, u16 attr, u16* handle);  // 5Bh
  // 5Ah: path is a directory ending in '\'; the unique name is appended
  // to it in place (the buffer needs 13 more bytes).
  u16 CreateUnique(char* path, u16 attr, u16* handle);
  u16 Read(u16 handle, void* buffer, u16 count, u16* got);
  u16 Write(u16 handle, const void* buffer, u16 count, u16* written);  // 0 bytes: set EOF
  u16 Seek(u16 handle, std::int32_t offset, u8 origin, u32* position);
  u16 Close(u16 handle);
  u16 Commit(u16 handle);  // 68h
  u16 Duplicate(u16 handle, u16* copy);
  u16 GetFileTime(u16 handle, u16* date, u16* time);
  u16 SetFileTime(u16 handle, u16 date, u16 time);
  u16 Lock(u16 handle, u32 offset, u32 length);    // 5C00h
  u16 Unlock(u16 handle, u32 offset, u32 length);  // 5C01h

  // --- Names.
  // Delete, Rename and SetAttributes refuse a file that any process has
  // open (5).
  u16 Delete(const char* path);
  u16 Rename(const char* from, const char* to);
  // Not DOS calls: the layer's own. CommitName flushes the directory that
  // holds the name, so that its create, rename or delete survives a power
  // loss, as Commit does for a file's data. RenameOver puts from in place of
  // to in one step (to names the old file or the new one, never nothing) and
  // commits the name; it refuses a read-only target and files in use (5).
  u16 CommitName(const char* path);
  u16 RenameOver(const char* from, const char* to);
  u16 MkDir(const char* path);
  u16 RmDir(const char* path);
  u16 GetAttributes(const char* path, u16* attr);
  u16 SetAttributes(const char* path, u16 attr);
  // Finds in name order; "." and ".." in subdirectories when directories
  // are asked for; 3 when the directory is missing, 18 when nothing matches.
  u16 FindFirst(const char* pattern, u16 attr, FindData* found);
  u16 FindNext(FindData* found);

  // --- IOCTL.
  u16 IoctlDriveRemote(u8 drive /*0 default, 1 = A:*/, u16* dx);  // 4409h: bit 12
  u16 IoctlHandleRemote(u16 handle, u16* dx, u16* cx);            // 440Ah: bit 15, CX conn
  u16 IoctlInputStatus(u16 handle, u8* status);                   // 4406h: FFh ready

  // --- Process and environment.
  const std::vector<char>& EnvironmentBlock() const;
  // "NAME=value" entries; one without a name or a value is left out, as
  // DOS has none.
  void SetEnvironment(const std::vector<std::string>& entries);
  // The value of NAME (exact name), or nullptr.
  const char* GetEnv(const char* name) const;
  const std::string& CommandTail() const;
  void SetCommandTail(std::string tail);
  // As DOS gives it: 15 characters padded with blanks, "" when unset.
  std::string MachineName() const;
  void SetMachineName(std::string name);
  u8 UpperCase(u8 c) const;  // country upper-casing (6520h)
  void UpperCase(char* text) const;

  // --- Clock.
  DateTime Now() const;
  void SetClock(DateTime fixed);  // tests: a fixed clock
  u16 Today() const;              // packed date

  // --- Console.
  void SetStdout(std::shared_ptr<OutputSink> sink);
  void SetStderr(std::shared_ptr<OutputSink> sink);
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int ErrPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void PutOut(const std::string& text);
  void PutErr(const std::string& text);
  void DisplayString(const char* text);  // 09h: up to '$'
  void SetKeySource(std::shared_ptr<KeySource> keys);
  // 08h: -1 at end of input. Ctrl-C is an interrupt, acted on here.
  int ReadKeyNoEcho();
  bool KeyReady();  // 0Bh
  // Buffered console input: keys as ReadKeyNoEcho reads them, echoed on
  // the standard output; Backspace rubs out, Enter (CR or LF) ends the
  // line, an extended key is dropped; at most max characters are kept.
  // 0 after Enter, 1 after Esc where rules.esc_cancels (the line is then
  // empty), -1 at the end of input (the line holds what came before it).
  int ReadConsoleLine(std::string* line, std::size_t max, const LineRules& rules);
  void SetIdleHook(std::function<void()> hook);
  void Idle();  // INT 28h

  // --- Interrupts: Ctrl-C at a console key read, and the host's SIGINT,
  // SIGTERM and SIGHUP. An interrupt is noted when it comes and acted on at
  // the layer's next call (console input and output, opens and creates,
  // reads, deletes, renames, directory calls, Exec) that is not inside a
  // critical step: the break routine runs there, which ends the program
  // through its fatal end. Without a break routine the program ends with
  // 255. While the break routine runs no further interrupt is acted on.
  // Writes, seeks and closes never act on one, so that no destructor ends
  // the program.
  void SetBreakRoutine(std::function<void()> routine);  // INT 23h
  // What ends the program when it has no break routine (the machine sets
  // it: the end with 255).
  void SetBreakFallback(std::function<void()> fallback);
  // Notes an interrupt as Ctrl-C would (tests, and the console reader).
  void RaiseBreak();
  bool BreakPending() const;
  // Acts on a noted interrupt now, unless a critical step is running.
  void CheckBreak();
  // A new program starts: no break routine, none running.
  void ResetBreak();
  // Runs at the calls that look for an interrupt, while the program works
  // without waiting for a key (the window kit sends a screen it has held
  // back there once it is due).
  void SetBusyHook(std::function<void()> hook);
  // A step whose half-done state would lose data: an interrupt noted while
  // one is running waits until the step is over, and is acted on as the
  // outermost step ends (when it ends normally, not by an exception), so
  // that a program whose step was its last DOS call still ends through its
  // fatal end.
  class CriticalStep {
   public:
    explicit CriticalStep(Dos& dos);
    ~CriticalStep() noexcept(false);
    CriticalStep(const CriticalStep&) = delete;
    CriticalStep& operator=(const CriticalStep&) = delete;

   private:
    Dos& dos_;
  };

  // --- Memory arena and processes.
  Memory& Mem();
  u16 Psp() const;        // 51h / 62h
  void SetPsp(u16 psp);   // 50h
  u16 OwnPsp() const;     // the running program's own PSP
  void SetOwnPsp(u16 psp);
  // 4Ah: resize the block at segment to paragraphs; on failure the largest
  // possible size in *largest.
  u16 ResizeBlock(u16 segment, u16 paragraphs, u16* largest);
  bool HasArena() const;
  void SetHasArena(bool has);

  // --- Program execution: replaces the running program. Returns only on
  // failure, with the DOS error code (10 for a command tail longer than
  // 126 characters, counting "/C " and the batch file for a .BAT).
  // The program gets the tail split as the DOS C start-up code splits it
  // (SplitCommandTail); one of this system's programs also gets the tail
  // itself. A batch file runs through the command interpreter: a COMSPEC
  // with a DOS program's extension (.COM, .EXE) as COMSPEC /C file args;
  // any other COMSPEC, or /bin/sh when it is unset, is a host shell that
  // runs the batch file's host file with the parameters.
  u16 Exec(const char* program, const char* tail);
  using ExecHook = std::function<u16(const std::string& host_program,
                                     const std::vector<std::string>& args)>;
  // Tests: called instead of the host exec, with the host program and the
  // arguments (argv[0] first). When it answers 0 the program counts as
  // replaced: the replaced hook runs (the machine ends the caller there).
  void SetExecHook(ExecHook hook);
  void SetReplacedHook(std::function<void()> hook);
  // Runs right before the host exec (the terminal layer gives the terminal
  // back to the line discipline there).
  void SetPreExecHook(std::function<void()> hook);
  // The host file of a program named in DOS form, as Exec finds it (the
  // name, .EXE/.COM also without the extension, .COM/.EXE/.BAT tried for a
  // name without one; a name without a directory along PATH, which is a
  // DOS PATH when it holds ';' or '\\', else the host's).
  u16 FindProgram(const std::string& program, std::string* host, std::string* dos_name);
  // The DOS path that names a host file or directory through the drive
  // table (the drive whose root holds it most closely); false when no
  // drive reaches it by a path DOS can write.
  bool DosPathOf(const std::string& host_path, std::string* dos_path);

  // Open with an access and sharing mode that may create the file:
  // create_mode 0 = open only, 1 = create when missing, 2 = truncate or
  // create (the C runtime's sopen with O_CREAT / O_TRUNC).
  u16 OpenShared(const char* path, u8 mode, int create_mode, u16* handle);
  // The host descriptor behind a handle of the current process, -1 if none.
  int HostDescriptor(u16 handle) const;
  // Closes every handle of a process (DOS does this when a process ends).
  void CloseProcessHandles(u16 psp);
  // The file handles (5 and above) of a process; their descriptors stay the
  // layer's, and nothing of this process stays announced through them.
  std::vector<HandleTransfer> ProcessHandles(u16 psp);
  // Makes a host descriptor a file handle of a process, replacing what the
  // handle was. The layer takes the descriptor over.
  u16 AdoptHandle(u16 psp, const HandleTransfer& handle);
  // Called by SetPsp when the current process changes (from, to).
  void SetPspHook(std::function<void(u16, u16)> hook);

  // Errno to DOS error code, in one place.
  static u16 FromErrno(int err);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether an open of the host file would find bytes of the range locked
// (5Ch) by an open of any process.
bool HostRangeLocked(const std::string& host_path, u32 offset, u32 length);

// Splits a command tail into arguments as the DOS world's C start-up code
// does: blanks and tabs separate, double quotes group (and are removed),
// a backslash before a quote makes it a plain quote (2n backslashes before
// a quote give n, 2n+1 give n and the quote), other backslashes stay.
std::vector<std::string> SplitCommandTail(const std::string& tail);

// This system's programs carry a section of this name; Exec passes such a
// program its command tail, as it was, in the variable below, which the
// program takes out of its environment at start.
inline constexpr char kOwnProgramSection[] = ".dos_program";
inline constexpr char kCommandTailVariable[] = "DOVRANT_COMMAND_TAIL";
// Whether a host file is one of this system's programs.
bool IsOwnProgram(const std::string& host_path);

// The host's console keys: the terminal in raw mode, or standard input.
std::shared_ptr<KeySource> HostKeySource();
// The same, but standard input that is no terminal is read a block at a
// time: for a program that takes a whole text through it and starts no
// other program (which would not get what was read ahead).
std::shared_ptr<KeySource> HostTextSource();

// Text-mode streams over DOS handles: CR LF on write, CR LF or LF read as LF.
// Reading ends at the end of the file, at a Ctrl-Z (text mode) or at a read
// that fails; ReadError tells the last apart from the other two.
class TextFile {
 public:
  TextFile(Dos& dos) : dos_(dos) {}
  ~TextFile();
  // mode "r", "w", "a" (text) or "rb", "wb" (binary).
  u16 Open(const char* path, const char* mode);
  // The same with a sharing mode (kShareDenyNone, kShareDenyWrite, ...).
  u16 Open(const char* path, const char* mode, u8 share);
  int GetChar();  // -1 at the end, at a Ctrl-Z and after a failed read
  bool GetLine(std::string* line);  // without the line end; false at the end or on a failed read
  // The DOS error of the read that failed, 0 while every read succeeded.
  // Once a read has failed the stream gives nothing more.
  u16 ReadError() const { return read_error_; }
  // The offset in the file of the Ctrl-Z that ended a text-mode read, -1
  // when none did.
  long CtrlZOffset() const { return ctrl_z_offset_; }
  u16 Put(const std::string& text);
  u16 Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  u16 Close();
  bool IsOpen() const { return open_; }
  u16 Handle() const { return handle_; }

 private:
  u16 Fill();
  Dos& dos_;
  u16 handle_ = 0;
  bool open_ = false;
  bool text_ = true;
  bool writing_ = false;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  long buffer_offset_ = 0;  // file offset of buffer_[0] (reading)
  bool eof_ = false;
  u16 read_error_ = 0;
  long ctrl_z_offset_ = -1;
};

}  // namespace dos
