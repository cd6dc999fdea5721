// What LOCALPO says on the console, as both of its test files expect it.
#pragma once

#include <string>

namespace directory_setup::testing {

inline const std::string kBanner =
    "\nLOCALPO v1.14\n"
    "This program creates the directory structure needed by Dovrant!\n"
    " to delivery mail locally without NetWare MHS installed.\n"
    "\n";
inline const std::string kAskRoot =
    "Enter directory under which to create MHS subdirectory structure.\n"
    "Example:  specifying C:\\ will create the C:\\MHS subdirectory.\n"
    " ===> ";
inline const std::string kAskHost = "Enter MHS Host Name ===> ";

}  // namespace directory_setup::testing
