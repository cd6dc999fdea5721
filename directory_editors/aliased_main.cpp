/*
 * Passes the process arguments, environment and program name to HostMain, with NicknameEditorMain.
 */
#include "nickname_editor.h"
#include "pc.h"

int main(int argc, char** argv, char** envp) {
  return HostMain(NicknameEditorMain, "ALIASED", argc, argv, envp);
}
