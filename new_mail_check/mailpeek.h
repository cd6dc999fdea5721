// MAILPEEK: tells a user at login whether new mail waits, by one line and
// by the exit code (0 none, 1 new mail, 255 the check could not be made),
// and wakes a resident mail program instead of printing when one answers.
#pragma once

#include <array>
#include <cstdint>

#include "dos/dos.h"
#include "fixed_text.h"

class Pc;

namespace new_mail_check {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

inline constexpr int kNoNewMail = 0;
inline constexpr int kNewMail = 1;
inline constexpr int kCheckFailed = 255;

// The request and reply packets of the shell's bindery and connection
// services (E3h): a 16-bit little-endian length, then the data.
inline constexpr std::size_t kRequestPacketSize = 2 + 68;
inline constexpr std::size_t kReplyPacketSize = 2 + 139;

inline constexpr std::size_t kInboxReadSize = 1000;
inline constexpr std::size_t kIndexRecordsRead = 20;

// Everything one run keeps; all of it starts cleared.
struct MailpeekRun {
  explicit MailpeekRun(Pc& machine) : pc(machine) {}
  Pc& pc;

  bool netware = false;          // shell answered, or NETDIR.TAB lies on NetWare
  bool big_server = false;       // the server supports more than 255 connections
  bool product_mailbox = false;  // DVMBOX set, or a network that is not NetWare
  bool quiet = false;            // /Q
  bool no_notify = false;        // /N
  // False when MAIL or MV made a mail directory or postmaster root that
  // does not fit its buffer: the MHS tree counts as unreachable there.
  bool mail_dir_fits = true;
  bool postmaster_root_fits = true;

  FixedText<144> user;
  FixedText<100> mail_dir;         // ends in exactly one backslash
  FixedText<101> postmaster_root;  // ends in a backslash
  FixedText<100> dvmbox_dir;       // empty when DVMBOX is unset, empty or ALT
  FixedText<100> work;
  FixedText<100> path;
  // A message that ends in a path: its text, up to 99 characters of path
  // and the end mark.
  FixedText<160> message;
  dos::FindData dta;

  std::array<u8, kRequestPacketSize> request{};
  std::array<u8, kReplyPacketSize> reply{};

  FixedText<100> mailbox_path;  // the inbox directory, then MAIL.DAT's path
  std::array<char, kInboxReadSize> inbox_buffer{};
  std::array<char, 1096> record{};
};

int CheckNewMailMain(Pc& pc, int argc, char** argv);

// --- Environment and paths.

// The value of one variable of the program's own environment block (exact
// name, then '='), cut at its first blank; empty when absent. False when
// the value had to be cut to fit the buffer.
template <std::size_t N>
bool GetEnvValue(Pc& pc, const char* name, FixedText<N>& result);
bool GetEnvValue(Pc& pc, const char* name, char* result, std::size_t capacity);

// A MAIL or MV value made into a directory prefix in place: a drive path
// is kept, a NetWare path (a ':' not at index 1) becomes a UNC path with
// every ':' and '/' turned into '\' (nothing collapsed); a backslash ends
// it. False when the result does not fit.
template <std::size_t N>
bool NormalizeMailDir(FixedText<N>& value);
bool NormalizeMailDir(char* value, std::size_t capacity);

// Makes a connection the shell's preferred server (F000h).
void SetPreferredServer(Pc& pc, u8 connection);

// --- Text comparisons.

// The position right behind the first occurrence of pattern wholly within
// the first size bytes of text, or -1. A text byte t matches a pattern
// byte p when (t | 20h) == p or (t & DFh) == p.
long FindTextNoCase(const char* text, std::size_t size, const char* pattern);

// Same length, and each byte t equals (p | 20h) or (p & DFh).
bool EqualsNoCase(const char* text, const char* pattern);

// --- User identity on NetWare.

// One request through the shell; the packets are the run's. The lengths
// go into the packets' length words. Gives the completion code.
u8 SendRequest(MailpeekRun& run, u16 request_length, u16 reply_length);

// Get File Server Information with the reply length given.
u8 GetFileServerInformation(MailpeekRun& run, u16 reply_length);

// Sets the big-server flag when the server supports more than 255
// connections.
void TestBigServer(MailpeekRun& run);

// The login name of the station's connection, replaced by its MHS name
// when the user has one; USR or the machine name without a connection.
void FindCurrentUser(MailpeekRun& run);

// The login name that the MHS-name index gives for an MHS name, or the
// MHS name itself.
void MhsNameToLogin(MailpeekRun& run, const char* mhs_name, FixedText<144>& login);

// The name of the server the shell addresses, cut to max characters, or
// "UNKNOWN".
void GetServerNameOrUnknown(MailpeekRun& run, FixedText<49>& result, std::size_t max);

// Get Bindery Object ID for a user.
u8 GetUserObjectId(MailpeekRun& run, const char* login, u32* id);

// --- Mailbox path and new-mail test.

// The path of a file in the user's product mailbox. False when there is
// none: a name that cannot stand as one directory, a path that does not
// fit, or on NetWare a user without an object ID.
bool BuildMailboxPath(MailpeekRun& run, FixedText<100>& result, const char* user, const char* file);

// The MHS inbox first, then the last records of MAIL.DAT.
bool HasNewMail(MailpeekRun& run);

// --- Templates.

template <std::size_t N>
bool GetEnvValue(Pc& pc, const char* name, FixedText<N>& result) {
  return GetEnvValue(pc, name, result.data(), N);
}

template <std::size_t N>
bool NormalizeMailDir(FixedText<N>& value) {
  return NormalizeMailDir(value.data(), N);
}

}  // namespace new_mail_check
