/*
 * Passes SpellCheckMain, the command line and the environment to HostMain.
 */
#include "pc.h"
#include "wordscan.h"

int main(int argc, char** argv, char** envp) {
  return HostMain(SpellCheckMain, "WORDSCAN", argc, argv, envp);
}
