#include "mailpeek.h"
#include "pc.h"

int main(int argc, char** argv, char** envp) {
  return HostMain(new_mail_check::CheckNewMailMain, "MAILPEEK", argc, argv, envp);
}
