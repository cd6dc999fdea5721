// NAMEBIND: maps one NetWare user to an MHS user name, deletes such a
// mapping, or lists every mapping; each run rebuilds the index of the map.
//
//   NAMEBIND user mhsname   map the user
//   NAMEBIND user /D        delete the user's mapping
//   NAMEBIND                usage and the list of mappings
#pragma once

class Pc;

namespace name_mapping {

int NameMappingMain(Pc& pc, int argc, char** argv);

}  // namespace name_mapping
