// SHORTMAP: makes the first user among the trustees of each MHS user
// directory the owner of that directory's name as his MHS name, rebuilds
// the index of the map, and creates the NetWare mail directory of every
// user who lacks one. Drive A: names MHS\MAIL\USERS for the length of the
// run.
#pragma once

#include "user_name_table.h"

class Pc;

namespace name_mapping {

// The users of the bindery in scan order, then sorted by name: 2000
// slots of 64 bytes.
using ShortmapUserTable = mhs::UserNameTable<2000, 64>;

int ShortNameMappingMain(Pc& pc, int argc, char** argv);

}  // namespace name_mapping
