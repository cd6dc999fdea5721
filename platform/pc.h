// The machine a program runs on: one object bundling the DOS, BIOS,
// NetWare-shell and text-window services, plus the program wrapper.
//
// The machine stands below the NetWare and window layers, which are built
// on it: it holds DOS and the BIOS, and keeps the shell and the kit that
// those layers make and attach (netware::AttachShell, window::AttachKit).
// It knows the two by name only. net() and win(), which attach a part on
// first use, are defined by the part's own layer (netware/shell.cpp,
// window/kit.cpp), and the host machine, which puts every layer together,
// is assembled above them all (host_machine.cpp).
#pragma once

#include <functional>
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
  // handed the host's terminal for its screen. (host_machine.cpp)
  static std::unique_ptr<Pc> ForHost(const char* argv0, char** envp,
                                     const char* program_name = nullptr);

  dos::Dos dos;
  bios::Bios bios;
  // The station's shell and the window kit, attached on first use when no
  // machine builder attached them before.
  netware::Shell& net();  // netware/shell.cpp
  window::Kit& win();     // window/kit.cpp

  // The program's own DOS path, as DOS passes it in argv[0]
  // ("C:\OPT\DOVRANT\WORDSCAN.EXE"). It always names the program's host
  // file: where no drive reaches the program's directory, a free letter
  // (the last) is made a drive rooted there ("Z:\WORDSCAN.EXE").
  std::string program_path;

  // Set by the NetWare and window layers when they attach. Each part comes
  // with the way it ends, given where it was made, so that the machine ends
  // it without knowing its type: it is owned here alone all the same.
  std::shared_ptr<netware::Shell> net_;
  std::shared_ptr<window::Kit> win_;

  // Runs when a program has ended (RunProgram), after DOS closed its
  // handles, with the process's PSP: the shell sets it when it attaches, to
  // release what the process held, as the NetWare shell hears of the end of
  // a DOS process.
  std::function<void(dos::u16 psp)> program_ended;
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
