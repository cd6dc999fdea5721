/*
 * Asks the shell for the user's bindery access level and reduces it to yes or no, printing the
 * reason for a no and leaving the exit to the caller.
 */
#include "supervisor_check.h"

#include <string>

#include "dos/format.h"
#include "netware/shell.h"
#include "pc.h"

namespace mhs {

bool CheckSupervisor(Pc& pc, const SupervisorCheck& form) {
  // One line at a time, as the programs printed them.
  auto say = [&](const std::string& line) {
    if (form.error_stream)
      pc.dos.PutErr(line);
    else
      pc.dos.PutOut(line);
  };
  const std::string bell = form.bell_first ? "\a" : "";
  netware::u8 level = 0;
  netware::u32 id = 0;
  netware::u8 code = pc.net().GetBinderyAccessLevel(&level, &id);
  if (code != netware::kOk) {
    // The code is printed in decimal and then hex, so 137 reads "137 (89h)".
    say(form.call_code ? bell + dos::Format("NetWare Error %d (%Xh) from GetBinderyAccessLevel.\n",
                                            code, code)
                       : bell + "Error from GetBinderyAccessLevel.\n");
    return false;
  }
  // Only an exact match passes; a higher level is refused like a lower one.
  if (level != netware::kAccessSupervisor) {
    say(bell + "SUPERVISOR priveleges are required to execute this utility...\n");
    say(" ...and you don't have them.\n\n");
    say(form.bell_last ? "Have a nice day!\a\n" : "Have a nice day!\n");
    return false;
  }
  return true;
}

}  // namespace mhs
