/*
 * Hands UserListMain to HostMain, whose result becomes the exit code.
 */
#include "pc.h"
#include "rostmake.h"

int main(int argc, char** argv, char** envp) {
  return HostMain(user_lists::UserListMain, "ROSTMAKE", argc, argv, envp);
}
