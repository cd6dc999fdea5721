#include "pc.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "bios/host_resident.h"
#include "netware/shell.h"
#include "window/kit.h"

namespace {

// Thrown by EndProgram and caught only by RunProgram.
struct ProgramEnd {
  int code;
};

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// A host directory as a DOS path on drive C: (the host root).
std::string HostDirAsDos(const std::string& dir) {
  std::string dos = "C:";
  std::size_t i = 0;
  while (i < dir.size()) {
    std::size_t j = dir.find('/', i);
    if (j == std::string::npos) j = dir.size();
    if (j > i) {
      dos += '\\';
      dos += UpperAscii(dir.substr(i, j - i));
    }
    i = j + 1;
  }
  if (dos == "C:") dos += "\\";
  return dos;
}

// The DOS path of a program: its host directory as a DOS path, then the
// upper-case program name and ".EXE".
std::string DosProgramPath(const std::string& host_exe, const std::string& name) {
  std::string dir = host_exe.substr(0, host_exe.find_last_of('/') + 1);
  std::string dos_dir = HostDirAsDos(dir);
  if (dos_dir.back() != '\\') dos_dir += "\\";
  return dos_dir + UpperAscii(name) + ".EXE";
}

}  // namespace

Pc::Pc() {
  dos.SetReplacedHook([] { EndProgram(0); });
}

Pc::~Pc() = default;

netware::Shell& Pc::net() {
  if (!net_) netware::AttachShell(*this);
  return *net_;
}

window::Kit& Pc::win() {
  if (!win_) window::AttachKit(*this);
  return *win_;
}

std::unique_ptr<Pc> Pc::ForHost(const char* argv0, char** envp) {
  auto pc = std::make_unique<Pc>();
  dos::Drive c;
  c.kind = dos::Drive::kLocal;
  c.host_root = "/";
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) {
    std::string w = cwd;
    std::string stored;
    std::size_t i = 0;
    while (i < w.size()) {
      std::size_t j = w.find('/', i);
      if (j == std::string::npos) j = w.size();
      if (j > i) {
        if (!stored.empty()) stored += '\\';
        stored.append(w, i, j - i);
      }
      i = j + 1;
    }
    c.cwd = stored;
  }
  pc->dos.SetDrive(2, c);
  pc->dos.SelectDrive(2);
  std::vector<std::string> env;
  for (char** e = envp; e && *e; ++e) env.emplace_back(*e);
  pc->dos.SetEnvironment(env);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) pc->dos.SetMachineName(host);
  pc->dos.SetKeySource(dos::HostKeySource());
  if (argv0 && *argv0) {
    std::string exe = argv0;
    char real[PATH_MAX];
    if (realpath(argv0, real)) exe = real;
    std::string name = exe.substr(exe.find_last_of('/') + 1);
    pc->program_path = DosProgramPath(exe, name);
  }
  netware::AttachShell(*pc);
  window::AttachKit(*pc);
  // Resident programs of this station answer from their own processes.
  pc->bios.RegisterResident(
      "host", std::make_shared<bios::HostResidents>(pc->dos, bios::ResidentDirectory(pc->dos)));
  return pc;
}

void EndProgram(int code) { throw ProgramEnd{code}; }

int RunProgram(Pc& pc, ProgramMain main_routine, const std::vector<std::string>& args) {
  std::vector<std::string> storage = args;
  if (storage.empty()) storage.emplace_back();
  if (!pc.program_path.empty()) storage[0] = pc.program_path;
  std::string tail;
  for (std::size_t i = 1; i < storage.size(); ++i) tail += (i > 1 ? " " : "") + storage[i];
  pc.dos.SetCommandTail(tail);
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  int code;
  pc.dos.SetPsp(pc.dos.OwnPsp());
  try {
    code = main_routine(pc, static_cast<int>(storage.size()), argv.data());
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  // DOS closes the handles of a process that ends.
  pc.dos.SetPsp(pc.dos.OwnPsp());
  pc.dos.CloseProcessHandles(pc.dos.OwnPsp());
  // ... and the shell releases the semaphores that the process held.
  if (pc.net_) pc.net_->EndOfJob(pc.dos.OwnPsp());
  return code & 0xFF;
}

int HostMain(ProgramMain main_routine, const char* program_name, int argc, char** argv,
             char** envp) {
  std::string exe;
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    exe.assign(buf, static_cast<std::size_t>(n));
  } else if (argc > 0 && realpath(argv[0], buf)) {
    exe = buf;
  }
  auto pc = Pc::ForHost(exe.c_str(), envp);
  pc->program_path = DosProgramPath(exe, program_name);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  if (args.empty()) args.emplace_back(program_name);
  return RunProgram(*pc, main_routine, args);
}
