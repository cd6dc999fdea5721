#include "localpo.h"
#include "pc.h"

int main(int argc, char** argv, char** envp) {
  return HostMain(directory_setup::LocalMhsSetupMain, "LOCALPO", argc, argv, envp);
}
