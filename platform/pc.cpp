// The machine object and the program wrapper: running a program's main
// routine and ending it from any depth. They need DOS and the BIOS only;
// the layers above attach their own parts (pc.h).
#include "pc.h"

#include <string>
#include <vector>

// Marks the executable as one of this system's programs (dos::IsOwnProgram).
[[gnu::used, gnu::section(".dos_program")]] const char kOwnProgramMark[] = "DOS program";

namespace {

// Thrown by EndProgram and caught only by RunProgram.
struct ProgramEnd {
  int code;
};

}  // namespace

Pc::Pc() {
  dos.SetReplacedHook([] { EndProgram(0); });
  // An interrupt in a program without a break routine of its own ends it
  // as any fatal error does.
  dos.SetBreakFallback([] { EndProgram(255); });
}

Pc::~Pc() = default;

void EndProgram(int code) { throw ProgramEnd{code}; }

int RunProgram(Pc& pc, ProgramMain main_routine, const std::vector<std::string>& args,
               const std::string* tail) {
  std::vector<std::string> storage = args;
  if (storage.empty()) storage.emplace_back();
  if (!pc.program_path.empty()) storage[0] = pc.program_path;
  if (tail) {
    pc.dos.SetCommandTail(*tail);
  } else {
    std::string joined;
    for (std::size_t i = 1; i < storage.size(); ++i) {
      if (i > 1) joined += ' ';
      joined += storage[i];
    }
    pc.dos.SetCommandTail(joined);
  }
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  int code;
  pc.dos.SetPsp(pc.dos.OwnPsp());
  pc.dos.ResetBreak();
  try {
    code = main_routine(pc, static_cast<int>(storage.size()), argv.data());
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  // DOS closes the handles of a process that ends.
  pc.dos.SetPsp(pc.dos.OwnPsp());
  pc.dos.CloseProcessHandles(pc.dos.OwnPsp());
  // ... and the shell releases the semaphores that the process held.
  if (pc.program_ended) pc.program_ended(pc.dos.OwnPsp());
  return code & 0xFF;
}
