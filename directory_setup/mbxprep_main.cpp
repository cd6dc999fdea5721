#include "mbxprep.h"
#include "pc.h"

int main(int argc, char** argv, char** envp) {
  return HostMain(directory_setup::MailDirectorySetupMain, "MBXPREP", argc, argv, envp);
}
