#include "boxtrim.h"
#include "pc.h"

int main(int argc, char** argv, char** envp) {
  return HostMain(mailbox_cleanup::MailboxCleanupMain, "BOXTRIM", argc, argv, envp);
}
