#include "pc.h"
#include "user_editor.h"

int main(int argc, char** argv, char** envp) {
  return HostMain(UserDirectoryEditorMain, "USERROLL", argc, argv, envp);
}
