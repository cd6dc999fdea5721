// USERROLL: the full-screen editor of the MHS user records of a directory
// file (NETDIR.TAB unless the first argument names another).
#pragma once

class Pc;

int UserDirectoryEditorMain(Pc& pc, int argc, char** argv);
