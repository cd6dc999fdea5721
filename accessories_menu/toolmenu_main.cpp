/*
 * Hands AccessoriesMain to HostMain under the name TOOLMENU; HostMain's result becomes the exit
 * status.
 */
#include "accessories_menu.h"
#include "pc.h"

int main(int argc, char** argv, char** envp) {
  return HostMain(accessories_menu::AccessoriesMain, "TOOLMENU", argc, argv, envp);
}
