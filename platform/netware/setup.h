// Setting up a simulated network: a short declarative description (the
// netsim tool's files and commands) and a printout of what the store holds.
//
// A description is a list of lines; '#' starts a comment, words are
// separated by blanks and a word in double quotes may hold blanks. A
// "server" or "station" line opens a block that the lines below it belong
// to, and may carry one statement of the block on the same line:
//
//   server FS1 connections 250 version 3.11
//     volume SYS fs1/sys                  host directory (relative: to the file)
//     user PAYROLL id 1A2B identification "Payroll Clerk"
//     group STAFF members PAYROLL CLERK1
//     member STAFF JSMITH
//     equals ADMIN SUPERVISOR             into ADMIN's SECURITY_EQUALS
//     object MHSNAME type 000B security 31
//     property PAYROLL MHSNAME value "CLERK1"   (item; "set members A B")
//     trustee SYS:MAIL/1A2B PAYROLL DF    rights in hexadecimal
//     mask SYS:MAIL/1A2B 0E               inherited rights mask
//   station WS1 shell on
//     login FS1 PAYROLL connection 5      ("login FS1" attaches only)
//     drive C: local ws1/c
//     drive F: FS1/SYS:MAIL
//     preferred FS1
#pragma once

#include <string>
#include <vector>

namespace netware {

class Lan;

// Loads a description; host directories are taken relative to base_dir.
// On failure *error names the source, the line and the cause
// ("lan.net:7: no such user CLERK9"); lines before it stay loaded. A store
// that another process holds is waited for; then the cause names the store
// ("lan.net:7: lan.db: busy: another process holds it (waited 5 s)").
bool LoadDescription(Lan& lan, const std::string& text, const std::string& source,
                     const std::string& base_dir, std::string* error);

// Runs one line given as words (the command form: "server FS1 user BOB"),
// in one transaction.
bool RunStatement(Lan& lan, const std::vector<std::string>& words, const std::string& base_dir,
                  std::string* error);

// Everything the store holds, as text: servers with volumes, objects with
// their properties (item or set, dynamic or not) and values, trustees and
// masks; stations with their connections and drives; open semaphores.
std::string ShowStore(Lan& lan);

}  // namespace netware
