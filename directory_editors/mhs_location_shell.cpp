// The location helpers that ask the NetWare shell and DOS.
#include "dos/dos.h"
#include "mhs_location.h"
#include "netware/shell.h"
#include "pc.h"

namespace mhs {

std::uint8_t ConnectionForPath(netware::Shell& shell, std::string& path) {
  ShellTables tables;
  shell.DriveConnectionTable(tables.drives);
  shell.ServerNameTable(tables.servers);
  return ConnectionFromTables(path, tables);
}

std::uint16_t NetWareShellPresent(netware::Shell& shell) {
  bios::Regs regs;
  regs.ax = 0xDC00;
  shell.ConnectionNumberCall(regs);
  // An AX that comes back unchanged as DC00h is masked to 0, which callers take as no shell.
  if ((regs.ax >> 8) == 0xDC) regs.ax &= 0x00FF;
  return regs.ax;
}

std::uint16_t HandleConnection(dos::Dos& dos, std::uint16_t handle) {
  std::uint16_t dx = 0, cx = 0;
  // A failed call gives the same 0 as a local file, so CheckAccess then skips its first switch of
  // the preferred connection.
  if (dos.IoctlHandleRemote(handle, &dx, &cx) != 0) return 0;
  return cx;
}

void ExitRestoringConnection(netware::Shell& shell, std::uint16_t saved_connection, int code) {
  // This has to come first, because EndProgram does not return.
  shell.SetPreferredConnectionID(saved_connection);
  EndProgram(code);
}

}  // namespace mhs
