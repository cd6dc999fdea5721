#include "lexbase.h"

namespace {

// `lexbase lookup DICTIONARY -` takes a whole text through standard input.
int LexbaseOnHost(Pc& pc, int argc, char** argv) {
  pc.dos.SetKeySource(dos::HostTextSource());
  return LexbaseMain(pc, argc, argv);
}

}  // namespace

int main(int argc, char** argv, char** envp) { return HostMain(LexbaseOnHost, "LEXBASE", argc, argv, envp); }
