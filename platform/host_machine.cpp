// The host machine: every layer of the platform put together for a program
// that runs on this host. It stands above all of them (DOS, the BIOS with
// the residents of other processes, the NetWare shell, the window kit and
// the terminal), so that the machine object below them (pc.cpp) needs none.
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bios/host_resident.h"
#include "dos/ascii.h"
#include "dos/host_signals.h"
#include "netware/shell.h"
#include "pc.h"
#include "terminal/terminal.h"
#include "window/kit.h"

namespace {

// The program's own DOS path, as DOS passes it in argv[0]: the DOS path of
// its host directory and the upper-case program name with ".EXE" (the
// layer finds the host executable without the extension). It names the
// program's host file whatever the drive table: when no drive reaches the
// directory (a station whose C: is a directory of its own), the last free
// letter is made a drive whose root is that directory.
std::string OwnProgramPath(dos::Dos& dos, const std::string& host_exe, const std::string& name) {
  std::string dir = host_exe.substr(0, host_exe.find_last_of('/') + 1);
  if (dir.empty()) dir = ".";
  std::string dos_dir;
  if (!dos.DosPathOf(dir, &dos_dir)) {
    char real[PATH_MAX];
    for (int d = 25; d >= 0; --d) {
      if (dos.DriveEntry(d).kind != dos::Drive::kNone) continue;
      dos::Drive own;
      own.kind = dos::Drive::kLocal;
      own.host_root = realpath(dir.c_str(), real) ? std::string(real) : dir;
      dos.SetDrive(d, own);
      dos_dir = std::string(1, static_cast<char>('A' + d)) + ":\\";
      break;
    }
  }
  if (dos_dir.empty()) dos_dir = "C:\\";  // every letter in use: nothing better to give
  if (dos_dir.back() != '\\') dos_dir += '\\';
  return dos_dir + dos::UpperAscii(name) + ".EXE";
}

}  // namespace

std::unique_ptr<Pc> Pc::ForHost(const char* argv0, char** envp, const char* program_name) {
  // Interrupts become breaks acted on at DOS calls; a reader that has gone
  // no longer ends the program.
  dos::host::InstallSignalHandlers();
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
  const std::string tail_variable = std::string(dos::kCommandTailVariable) + "=";
  for (char** e = envp; e && *e; ++e) {
    if (std::strncmp(*e, tail_variable.c_str(), tail_variable.size()) != 0) env.emplace_back(*e);
  }
  pc->dos.SetEnvironment(env);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) pc->dos.SetMachineName(host);
  pc->dos.SetKeySource(dos::HostKeySource());
  netware::AttachShell(*pc);
  window::AttachKit(*pc);
  pc->win().UseScreen(terminal::HostTerminal());
  // The own path once the station's drives are in place.
  if ((argv0 && *argv0) || program_name) {
    std::string exe = argv0 ? argv0 : "";
    char real[PATH_MAX];
    if (!exe.empty() && realpath(argv0, real)) exe = real;
    std::string name = program_name ? program_name : exe.substr(exe.find_last_of('/') + 1);
    pc->program_path = OwnProgramPath(pc->dos, exe, name);
  }
  // Resident programs of this station answer from their own processes.
  pc->bios.RegisterResident(
      "host", std::make_shared<bios::HostResidents>(pc->dos, bios::ResidentDirectory(pc->dos)));
  return pc;
}

