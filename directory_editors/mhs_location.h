// Finding the MHS tree and the server that holds it.
//
// MV names the MHS root in one of three forms: a drive path ("F:\" or
// "F:\MAILROOT"), a UNC path ("\\FS1\SYS\MAILROOT") or the NetWare form
// "SERVER/VOLUME:path". NormalizeMhsPath turns any of them into a prefix
// that ends in exactly one backslash, so that "MHS\MAIL\..." can follow.
#pragma once

#include <cstdint>
#include <string>

namespace dos {
class Dos;
}
namespace netware {
class Shell;
}

namespace mhs {

// Rewrites the (already upper-cased) MV value in place; it can grow by up
// to three characters.
void NormalizeMhsPath(std::string& path);

// The shell's two tables as ConnectionForPath reads them: the connection
// ID of each drive from A: on (0 = not a network drive), and the server
// name on each of the eight connection IDs (empty = unused).
struct ShellTables {
  std::uint8_t drives[32] = {};
  char servers[8][48] = {};
};

// The connection (1-8) of the server that holds a drive path or a UNC
// path, by the tables; 0 when they do not hold it. A drive path is
// upper-cased in place (a-z only).
std::uint8_t ConnectionFromTables(std::string& path, const ShellTables& tables);

// The same, with the tables fetched from the shell (EF02h, EF04h).
std::uint8_t ConnectionForPath(netware::Shell& shell, std::string& path);

// This station's connection number when the NetWare shell answers the
// connection number request (DCh), 0 when no shell is loaded.
std::uint16_t NetWareShellPresent(netware::Shell& shell);

// The connection of the server that holds an open file (IOCTL 440Ah with
// CX = 0 first): 0 when the file is not on a NetWare server.
std::uint16_t HandleConnection(dos::Dos& dos, std::uint16_t handle);

// Makes the connection that was preferred when the program started the
// preferred connection again, then ends the program with the code.
[[noreturn]] void ExitRestoringConnection(netware::Shell& shell, std::uint16_t saved_connection,
                                          int code);

}  // namespace mhs
