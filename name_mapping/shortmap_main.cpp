/*
 * Runs ShortNameMappingMain under HostMain as SHORTMAP, passing the command line on.
 */
#include "pc.h"
#include "shortmap.h"

int main(int argc, char** argv, char** envp) {
  return HostMain(name_mapping::ShortNameMappingMain, "SHORTMAP", argc, argv, envp);
}
