// The body of every program's main() on the host, and what runs before it.
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/host_signals.h"
#include "pc.h"

namespace {

// The signal handlers go in before anything else of the executable runs
// (its static constructors, those of the libraries, main): an interrupt in
// the program's first moments is noted and ends it through its fatal end,
// instead of killing it with the signal. An entry of the executable's
// pre-initialisation array runs as soon as the libraries are loaded; this
// file is linked into every executable that calls HostMain, and only into
// those.
void InstallAtStart(int, char**, char**) { dos::host::InstallSignalHandlers(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*const kAtStart)(int, char**, char**) =
    InstallAtStart;

// The command tail that Exec passed with the arguments, when it is theirs
// (the tail split as DOS splits it gives exactly these arguments).
bool PassedTail(char** envp, int argc, char** argv, std::string* tail) {
  const std::string prefix = std::string(dos::kCommandTailVariable) + "=";
  for (char** e = envp; e && *e; ++e) {
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) continue;
    std::string text = *e + prefix.size();
    std::vector<std::string> args = dos::SplitCommandTail(text);
    if (static_cast<int>(args.size()) != (argc > 0 ? argc - 1 : 0)) return false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] != argv[i + 1]) return false;
    }
    *tail = text;
    return true;
  }
  return false;
}

}  // namespace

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
  auto pc = Pc::ForHost(exe.c_str(), envp, program_name);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  if (args.empty()) args.emplace_back(program_name);
  std::string tail;
  return RunProgram(*pc, main_routine, args, PassedTail(envp, argc, argv, &tail) ? &tail : nullptr);
}
