#include "namebind.h"
#include "pc.h"

int main(int argc, char** argv, char** envp) {
  return HostMain(name_mapping::NameMappingMain, "NAMEBIND", argc, argv, envp);
}
