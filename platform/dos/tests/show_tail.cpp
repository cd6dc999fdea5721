// A program of this system's own, for the process tests of Exec: shows its
// arguments, its command tail and whether the variable that carried the
// tail is still in its environment.
#include "pc.h"

namespace {

int ShowTailMain(Pc& pc, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) pc.dos.Printf("[%s]", argv[i]);
  pc.dos.Printf("\ntail=<%s>\n", pc.dos.CommandTail().c_str());
  pc.dos.Printf("variable=%s\n", pc.dos.GetEnv(dos::kCommandTailVariable) ? "kept" : "gone");
  return 0;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  return HostMain(ShowTailMain, "showtail", argc, argv, envp);
}
