#include "lexbase.h"

int main(int argc, char** argv, char** envp) { return HostMain(LexbaseMain, "LEXBASE", argc, argv, envp); }
