// ALIASED: the full-screen editor of the nicknames of an address book
// (NETDIR.TAB unless the first argument names another), which it creates
// after a question when it is missing.
#pragma once

class Pc;

int NicknameEditorMain(Pc& pc, int argc, char** argv);
