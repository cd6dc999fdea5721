// Environment, command tail, machine name, clock, console, memory arena
// and program execution.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos/ascii.h"
#include "dos/format.h"
#include "dos/host_signals.h"
#include "dos/impl.h"

namespace dos {

// The running program's surroundings: its environment and command tail,
// the machine name, the clock, the memory arena and how programs are run.
struct ProgramState {
  std::vector<std::string> env_entries;
  std::vector<char> env_block;
  std::string tail;
  std::string machine_name;

  bool fixed_clock = false;
  DateTime clock;

  Memory memory;
  u16 own_psp = 0x1000;
  std::function<void(u16, u16)> psp_hook;
  bool has_arena = false;

  Dos::ExecHook exec_hook;
  std::function<void()> replaced_hook;
  std::function<void()> pre_exec_hook;
};

void ProgramStateDeleter::operator()(ProgramState* state) const { delete state; }

namespace {

bool HasDirectory(const std::string& program) {
  return program.find_first_of("\\/:") != std::string::npos;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The extension of the last component of a program name, upper case.
std::string Extension(const std::string& program) {
  std::size_t cut = program.find_last_of("\\/:");
  std::string base = cut == std::string::npos ? program : program.substr(cut + 1);
  std::size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : UpperAscii(base.substr(dot));
}

// A PATH in DOS form has ';' between its entries, or backslashes
// ("C:\DOS"); any other PATH is the host's, ':' between host directories,
// so ".:/bin" and "a:/bin" are two entries each.
bool DosFormPath(const std::string& path) {
  return path.find_first_of(";\\") != std::string::npos;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find(sep, i);
    if (j == std::string::npos) j = text.size();
    parts.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

bool RegularFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

using u64 = std::uint64_t;

u64 Little(const unsigned char* p, int bytes) {
  u64 v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::vector<std::string> SplitCommandTail(const std::string& tail) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = tail.size();
  while (true) {
    while (i < n && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (tail[i] != ' ' && tail[i] != '\t'))) {
      if (tail[i] == '\\') {
        std::size_t run = 0;
        while (i < n && tail[i] == '\\') {
          ++run;
          ++i;
        }
        if (i < n && tail[i] == '"') {
          // 2n backslashes and a quote: n backslashes, and the quote
          // groups; 2n+1: n backslashes and a quote as it is.
          arg.append(run / 2, '\\');
          if (run % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(run, '\\');
        }
        continue;
      }
      if (tail[i] == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += tail[i++];
    }
    args.push_back(arg);
  }
  return args;
}

bool IsOwnProgram(const std::string& host_path) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = false;
  unsigned char header[64];
  // A 64-bit little-endian ELF file: its section headers, and the names of
  // the sections in the section that holds them.
  if (pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
      std::memcmp(header, "\x7f" "ELF", 4) == 0 && header[4] == 2 && header[5] == 1) {
    u64 table = Little(header + 0x28, 8);
    u64 entry_size = Little(header + 0x3A, 2), count = Little(header + 0x3C, 2);
    u64 names_index = Little(header + 0x3E, 2);
    if (entry_size == 64 && count > 0 && count <= 4096 && names_index < count) {
      std::vector<unsigned char> sections(count * 64);
      if (pread(fd, sections.data(), sections.size(), static_cast<off_t>(table)) ==
          static_cast<ssize_t>(sections.size())) {
        const unsigned char* strings = &sections[names_index * 64];
        u64 offset = Little(strings + 0x18, 8), size = Little(strings + 0x20, 8);
        if (size > 0 && size <= (1u << 20)) {
          std::vector<char> names(size + 1, '\0');
          if (pread(fd, names.data(), size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size)) {
            for (u64 k = 0; k < count && !found; ++k) {
              u64 name = Little(&sections[k * 64], 4);
              found = name < size && std::strcmp(names.data() + name, kOwnProgramSection) == 0;
            }
          }
        }
      }
    }
  }
  ::close(fd);
  return found;
}

u16 PackDate(int year, int month, int day) {
  // Seven bits of years from 1980: what lies outside is held at the ends.
  if (year < 1980) return static_cast<u16>((1 << 5) | 1);
  if (year > 2107) return static_cast<u16>((127 << 9) | (12 << 5) | 31);
  return static_cast<u16>(((year - 1980) << 9) | (month << 5) | day);
}

u16 PackTime(int hour, int minute, int second) {
  return static_cast<u16>((hour << 11) | (minute << 5) | (second / 2));
}

// --- Memory.

Memory::Memory() : bytes_(0x100000, 0) {}

static std::size_t Linear(u16 segment, u16 offset) {
  return ((std::size_t(segment) << 4) + offset) & 0xFFFFF;
}

const u8* Memory::Find(u16 segment, u16 offset) const {
  std::size_t linear = Linear(segment, offset);
  for (const Region& r : overlays_) {
    if (linear >= r.base && linear - r.base < r.size) return r.bytes + (linear - r.base);
  }
  return &bytes_[linear];
}

u8* Memory::At(u16 segment, u16 offset) { return const_cast<u8*>(Find(segment, offset)); }
u8 Memory::Byte(u16 segment, u16 offset) const { return *Find(segment, offset); }
void Memory::SetByte(u16 segment, u16 offset, u8 value) { *At(segment, offset) = value; }

void Memory::Overlay(u16 segment, u8* bytes, std::size_t size) {
  RemoveOverlay(segment);
  std::size_t base = Linear(segment, 0);
  if (size > bytes_.size() - base) size = bytes_.size() - base;
  overlays_.push_back(Region{base, size, bytes});
}

void Memory::RemoveOverlay(u16 segment) {
  std::size_t base = Linear(segment, 0);
  for (auto it = overlays_.begin(); it != overlays_.end(); ++it) {
    if (it->base == base) {
      overlays_.erase(it);
      return;
    }
  }
}
u16 Memory::Word(u16 segment, u16 offset) const {
  return static_cast<u16>(Byte(segment, offset) | (Byte(segment, static_cast<u16>(offset + 1)) << 8));
}
void Memory::SetWord(u16 segment, u16 offset, u16 value) {
  SetByte(segment, offset, static_cast<u8>(value & 0xFF));
  SetByte(segment, static_cast<u16>(offset + 1), static_cast<u8>(value >> 8));
}

// --- Dos.

Dos::Dos() : impl_(std::make_unique<Impl>()) {
  impl_->program.reset(new ProgramState());
  impl_->handles.reset(NewHandleState());
  impl_->console.reset(NewConsoleState());
  impl_->interrupts.reset(NewInterruptState());
  SetEnvironment({});
}

Dos::~Dos() = default;

// --- Environment and process data.

const std::vector<char>& Dos::EnvironmentBlock() const { return impl_->program->env_block; }

void Dos::SetEnvironment(const std::vector<std::string>& entries) {
  // DOS holds no variable without a value ("SET X=" removes X), and none
  // without a name: such host entries are left out, so that no program
  // takes an empty value for a setting.
  std::vector<std::string>& kept = impl_->program->env_entries;
  kept.clear();
  for (const std::string& e : entries) {
    std::size_t eq = e.find('=');
    if (eq != std::string::npos && eq > 0 && eq + 1 < e.size()) kept.push_back(e);
  }
  std::vector<char>& b = impl_->program->env_block;
  b.clear();
  for (const std::string& e : kept) {
    b.insert(b.end(), e.begin(), e.end());
    b.push_back('\0');
  }
  if (kept.empty()) b.push_back('\0');
  b.push_back('\0');
}

const char* Dos::GetEnv(const char* name) const {
  std::size_t n = std::strlen(name);
  for (const std::string& e : impl_->program->env_entries) {
    if (e.size() > n && e.compare(0, n, name) == 0 && e[n] == '=') return e.c_str() + n + 1;
  }
  return nullptr;
}

const std::string& Dos::CommandTail() const { return impl_->program->tail; }
void Dos::SetCommandTail(std::string tail) { impl_->program->tail = std::move(tail); }

std::string Dos::MachineName() const {
  // As DOS gives it: 15 characters, padded with blanks; empty when unset.
  if (impl_->program->machine_name.empty()) return std::string();
  std::string name = impl_->program->machine_name.substr(0, 15);
  name.resize(15, ' ');
  return name;
}

void Dos::SetMachineName(std::string name) { impl_->program->machine_name = std::move(name); }

// The country case map of this machine is the letters a-z alone.
u8 Dos::UpperCase(u8 c) const { return static_cast<u8>(ToUpperAscii(static_cast<char>(c))); }

void Dos::UpperCase(char* text) const {
  for (; *text; ++text) *text = static_cast<char>(UpperCase(static_cast<u8>(*text)));
}

// --- Clock.

DateTime Dos::Now() const {
  if (impl_->program->fixed_clock) return impl_->program->clock;
  std::time_t t = std::time(nullptr);
  std::tm tm {};
  localtime_r(&t, &tm);
  DateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  return d;
}

void Dos::SetClock(DateTime fixed) {
  impl_->program->fixed_clock = true;
  impl_->program->clock = fixed;
}

u16 Dos::Today() const {
  DateTime d = Now();
  return PackDate(d.year, d.month, d.day);
}

// --- Memory arena and processes.

Memory& Dos::Mem() { return impl_->program->memory; }
u16 Dos::Psp() const { return impl_->psp; }
void Dos::SetPsp(u16 psp) {
  u16 from = impl_->psp;
  impl_->psp = psp;
  if (from != psp && impl_->program->psp_hook) impl_->program->psp_hook(from, psp);
}
void Dos::SetPspHook(std::function<void(u16, u16)> hook) { impl_->program->psp_hook = std::move(hook); }
u16 Dos::OwnPsp() const { return impl_->program->own_psp; }
void Dos::SetOwnPsp(u16 psp) {
  if (impl_->psp == impl_->program->own_psp) impl_->psp = psp;
  impl_->program->own_psp = psp;
}
bool Dos::HasArena() const { return impl_->program->has_arena; }
void Dos::SetHasArena(bool has) { impl_->program->has_arena = has; }

u16 Dos::ResizeBlock(u16 segment, u16 paragraphs, u16* largest) {
  if (largest) *largest = 0;
  if (!impl_->program->has_arena) return kErrMemoryBlocksDestroyed;
  Memory& m = impl_->program->memory;
  u16 mcb = static_cast<u16>(segment - 1);
  u8 sig = m.Byte(mcb, 0);
  if (sig != 'M' && sig != 'Z') return kErrInvalidBlock;
  // The block may grow over the free blocks (owner 0) that follow it.
  std::uint32_t avail = m.Word(mcb, 3);
  u8 last_sig = sig;
  u16 at = mcb;
  while (last_sig == 'M') {
    u16 next = static_cast<u16>(at + m.Word(at, 3) + 1);
    u8 nsig = m.Byte(next, 0);
    if ((nsig != 'M' && nsig != 'Z') || m.Word(next, 1) != 0) break;
    avail += std::uint32_t(m.Word(next, 3)) + 1;
    last_sig = nsig;
    at = next;
  }
  if (avail > 0xFFFF) avail = 0xFFFF;
  if (paragraphs > avail) {
    if (largest) *largest = static_cast<u16>(avail);
    return kErrInsufficientMemory;
  }
  // Join the free blocks taken, then leave the rest as a free block.
  u32 total = avail;
  m.SetWord(mcb, 3, paragraphs);
  if (total > paragraphs) {
    u16 rest = static_cast<u16>(segment + paragraphs);
    m.SetByte(rest, 0, last_sig);
    m.SetWord(rest, 1, 0);
    m.SetWord(rest, 3, static_cast<u16>(total - paragraphs - 1));
    m.SetByte(mcb, 0, 'M');
  } else {
    m.SetByte(mcb, 0, last_sig);
  }
  if (largest) *largest = paragraphs;
  return kOk;
}

// --- Program execution.

void Dos::SetExecHook(ExecHook hook) { impl_->program->exec_hook = std::move(hook); }

void Dos::SetReplacedHook(std::function<void()> hook) { impl_->program->replaced_hook = std::move(hook); }

void Dos::SetPreExecHook(std::function<void()> hook) { impl_->program->pre_exec_hook = std::move(hook); }

// The DOS path that names a host file or directory: below the drive whose
// root holds it most closely, taken only when the layer resolves it back
// to the same file (names DOS cannot write, or a path too long, give none).
bool Dos::DosPathOf(const std::string& host_path, std::string* dos_path) {
  char real[PATH_MAX];
  if (!realpath(host_path.c_str(), real)) return false;
  const std::string host = real;
  int best = -1;
  std::size_t best_size = 0;
  std::string best_rest;
  for (int d = 0; d < 26; ++d) {
    const Drive& drive = impl_->drives[d];
    if (drive.kind == Drive::kNone || !realpath(drive.host_root.c_str(), real)) continue;
    std::string root = real;
    if (root == "/") root.clear();
    if (host != root && host.compare(0, root.size() + 1, root + "/") != 0) continue;
    if (best >= 0 && root.size() <= best_size) continue;
    best = d;
    best_size = root.size();
    best_rest = host.substr(root.size());
  }
  if (best < 0) return false;
  std::string dos = std::string(1, static_cast<char>('A' + best)) + ":";
  for (const std::string& part : Split(best_rest, '/')) {
    if (!part.empty()) dos += "\\" + UpperAscii(part);
  }
  if (dos.size() == 2) dos += "\\";
  Resolved r;
  if (impl_->ResolvePath(dos.c_str(), 0, &r) != kOk || !r.exists || !SameFile(r.host, host)) {
    return false;
  }
  *dos_path = dos;
  return true;
}

// Finds the host file of a program named in DOS form: the name as given,
// and for .EXE / .COM also the host executable without the extension; a
// name without extension tries .COM, .EXE, .BAT and then the bare name. A
// name without a directory is looked for along PATH only (not in the
// current directory first, so a file dropped there cannot stand in for a
// program). A DOS PATH names DOS directories; the host's PATH names host
// directories, searched with the same names, letter case aside.
u16 Dos::FindProgram(const std::string& program, std::string* host, std::string* dos_name) {
  std::vector<std::string> dirs;       // DOS directories, ending in '\'
  std::vector<std::string> host_dirs;  // or host directories
  std::string base = program;
  if (HasDirectory(program)) {
    std::size_t cut = program.find_last_of("\\/:");
    dirs.push_back(program.substr(0, cut + 1));
    base = program.substr(cut + 1);
  } else if (const char* path = GetEnv("PATH")) {
    bool dos_form = DosFormPath(path);
    for (std::string d : Split(path, dos_form ? ';' : ':')) {
      if (d.empty()) continue;  // the host's "current directory" entry is not searched
      if (dos_form) {
        if (d.back() != '\\' && d.back() != '/') d += "\\";
        dirs.push_back(d);
      } else {
        host_dirs.push_back(d);
      }
    }
  }
  if (base.empty()) return kErrFileNotFound;
  std::string upper = UpperAscii(base);
  std::vector<std::string> names;
  std::size_t dot = upper.find('.');
  if (dot == std::string::npos) {
    names = {base + ".COM", base + ".EXE", base + ".BAT", base};
  } else {
    names = {base};
    if (EndsWith(upper, ".EXE") || EndsWith(upper, ".COM")) names.push_back(base.substr(0, dot));
  }
  u16 first_error = kErrFileNotFound;
  for (const std::string& d : dirs) {
    for (const std::string& n : names) {
      std::string full = d + n;
      Resolved r;
      u16 e = impl_->ResolvePath(full.c_str(), 0, &r);
      if (e) {
        if (first_error == kErrFileNotFound && e != kErrFileNotFound && HasDirectory(program)) {
          first_error = e;
        }
        continue;
      }
      if (r.exists && S_ISREG(r.st.st_mode)) {
        *host = r.host;
        *dos_name = full;
        return kOk;
      }
    }
  }
  for (const std::string& d : host_dirs) {
    for (const std::string& n : names) {
      std::string full = JoinHost(d, n), entry;
      if (!RegularFile(full)) {
        if (!impl_->names.Find(d, n, &entry)) continue;
        full = JoinHost(d, entry);
        if (!RegularFile(full)) continue;
      }
      *host = full;
      if (!DosPathOf(full, dos_name)) *dos_name = full;
      return kOk;
    }
  }
  return first_error;
}

u16 Dos::Exec(const char* program, const char* tail) {
  impl_->CheckBreak();
  if (!program) return kErrFileNotFound;
  std::string host, found;
  u16 e = FindProgram(program, &host, &found);
  if (e) return e;
  // A command tail holds at most 126 characters (with its length byte and
  // the closing carriage return, 128 bytes of the PSP); a longer one is
  // refused rather than cut or passed on.
  constexpr std::size_t kMaxTail = 126;
  const std::string tail_text = tail ? tail : "";
  bool batch = EndsWith(UpperAscii(found), ".BAT");
  std::size_t tail_size = tail_text.size();
  if (batch) tail_size += std::strlen("/C ") + found.size() + (tail_text.empty() ? 0 : 1);
  if (tail_size > kMaxTail) return kErrInvalidEnvironment;

  // The program started, its arguments (argv[0] first) and its command
  // tail as DOS would hold it.
  std::string target = host;
  std::vector<std::string> args{program};
  std::string target_tail = tail_text;
  if (batch) {
    const char* comspec = GetEnv("COMSPEC");
    std::string shell = comspec ? comspec : "";
    std::string ext = Extension(shell);
    if (ext == ".COM" || ext == ".EXE") {
      // A DOS command interpreter: COMSPEC /C file args. It is given the
      // batch file found here, so that its own search (the current
      // directory first) cannot pick another one.
      std::string shell_dos;
      e = FindProgram(shell, &target, &shell_dos);
      if (e) return e;
      args = {shell, "/C", found};
      target_tail = "/C " + found + (tail_text.empty() ? "" : " " + tail_text);
    } else {
      // A host shell (the host's own when COMSPEC is unset) runs the batch
      // file's host file with the parameters.
      if (shell.empty()) shell = "/bin/sh";
      if (shell[0] == '/') {
        if (!RegularFile(shell)) return kErrFileNotFound;
        target = shell;
      } else {
        std::string shell_dos;
        e = FindProgram(shell, &target, &shell_dos);
        if (e) return e;
      }
      args = {shell, host};
      target_tail = host + (tail_text.empty() ? "" : " " + tail_text);
    }
  }
  // The parameters as the C start-up code of the DOS world splits a tail.
  std::vector<std::string> words = SplitCommandTail(tail_text);
  args.insert(args.end(), words.begin(), words.end());

  if (impl_->program->exec_hook) {
    e = impl_->program->exec_hook(target, args);
    if (e) return e;
    // The program was replaced: the caller does not run on.
    if (impl_->program->replaced_hook) impl_->program->replaced_hook();
    return kOk;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // One of this system's programs also gets the tail itself, blanks and
  // quotes as they were, for its command tail; no other program gets the
  // variable.
  const std::string variable = std::string(kCommandTailVariable) + "=";
  std::vector<std::string> env;
  for (const std::string& v : impl_->program->env_entries) {
    if (v.compare(0, variable.size(), variable) != 0) env.push_back(v);
  }
  if (IsOwnProgram(target)) env.push_back(variable + target_tail);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  if (impl_->program->pre_exec_hook) impl_->program->pre_exec_hook();
  host::ResetSignalsForExec();
  execve(target.c_str(), argv.data(), envp.data());
  u16 failed = FromErrno(errno);
  host::KeepSignalsAfterFailedExec();
  return failed;
}


}  // namespace dos
