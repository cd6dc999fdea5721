// `RequireSupervisor`, the check that the programs which change every
// user's data make before they start (NAMEBIND, SHORTMAP, BOXTRIM and
// MBXPREP), and ALIASED before it edits a book whose owner the user is not.
//
// GetBinderyAccessLevel must succeed and report the access level 33h
// (supervisor read and write). Otherwise the program prints the call's
// error, or the refusal in three lines:
//   "SUPERVISOR priveleges are required to execute this utility...\n"
//   " ...and you don't have them.\n\n"
//   "Have a nice day!\n"
// and ends with 255. The programs word it alike but not the same: each says
// on which stream and with which bells (SupervisorCheck), and each ends in
// its own way (restoring the preferred connection, closing the book), so
// the check only says whether to go on.
#pragma once

class Pc;

namespace mhs {

// How a program prints its check.
struct SupervisorCheck {
  // The error stream, else the standard output.
  bool error_stream = false;
  // A bell opens the call's error and the refusal's first line.
  bool bell_first = false;
  // A bell ends the refusal's last line, before its line feed.
  bool bell_last = false;
  // The call's error gives its code ("NetWare Error %d (%Xh) from
  // GetBinderyAccessLevel.\n"); else it is "Error from
  // GetBinderyAccessLevel.\n".
  bool call_code = true;
};

// True when the logged-in user has supervisor rights on the default
// server. Otherwise prints the call's error or the refusal as the form
// says, and answers false: the caller ends the program with 255.
bool CheckSupervisor(Pc& pc, const SupervisorCheck& form);

}  // namespace mhs
