// The machine a program runs on: one object bundling the DOS, BIOS,
// NetWare-shell and text-window services, plus the program wrapper.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bios/bios.h"
#include "dos/dos.h"

namespace netware {
class Shell;
}
namespace window {
class Kit;
}

class Pc {
 public:
  Pc();
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // The host machine: drive C: is the host root, current at the host working
  // directory; the environment, host name and terminal of this process.
  // argv0 is the executable's host path; program_path becomes its DOS path,
  // with program_name (else the executable's own name) as the file name.
  // The NetWare shell and the window kit attach themselves; the kit is
  // handed the host's terminal for its screen.
  static std::unique_ptr<Pc> ForHost(const char* argv0, char** envp,
                                     const char* program_name = nullptr);

  dos::Dos dos;
  bios::Bios bios;
  netware::Shell& net();
  window::Kit& win();

  // The program's own DOS path, as DOS passes it in argv[0]
  // ("C:\OPT\DOVRANT\WORDSCAN.EXE"). It always names the program's host
  // file: where no drive reaches the program's directory, a free letter
  // (the last) is made a drive rooted there ("Z:\WORDSCAN.EXE").
  std::string program_path;

  // Set by the NetWare and window layers when they attach.
  std::unique_ptr<netware::Shell> net_;
  std::unique_ptr<window::Kit> win_;
};

// A program's main routine: int XxxMain(Pc& pc, int argc, char** argv).
using ProgramMain = int (*)(Pc&, int, char**);

// Ends the running program with the code, from any depth.
[[noreturn]] void EndProgram(int code);

// Runs a program main and returns its exit code, whether it returned or
// ended through EndProgram. argv[0] is replaced by the program's DOS path.
// The command tail is the one given, else the arguments joined by blanks.
int RunProgram(Pc& pc, ProgramMain main_routine, const std::vector<std::string>& args,
               const std::string* tail = nullptr);

// The body of an executable's main(): builds the host machine, derives the
// DOS program path from the executable and the upper-case program name, and
// runs the program. An executable built on it has its signal handlers
// installed before anything of its own runs (host_main.cpp): a signal that
// comes in its first moments is noted and taken through the program's
// fatal end, as later.
int HostMain(ProgramMain main_routine, const char* program_name, int argc, char** argv,
             char** envp);
