// Where the clean-up finds the mailboxes: the values of MAIL, MV and
// DVMBOX made into directory prefixes, and the paths built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dos {
class Dos;
}

namespace mailbox_cleanup {

// Rewrites a value into a directory prefix that ends in exactly one
// backslash. A value in the NetWare form (a ':' anywhere but at index 1,
// as in FS1/SYS:MHS or SYS:MHS) becomes a UNC path, converting each '/'
// and ':' to '\' and collapsing doubled backslashes in the same pass; any
// other value keeps its slashes and inner backslashes.
void NormalizeNetPath(std::string& path);

// The MHS mail directory: MAIL, else MV followed by MHS\MAIL\, both
// upper-cased and normalised. Nothing when neither is set.
std::optional<std::string> LocateMailDirectory(const dos::Dos& dos);

// The base of the mailboxes of MHS on a local drive: MAIL followed by
// POSTMAST\, else MV followed by POSTMAST\. Nothing when neither is set.
std::optional<std::string> PostmasterRoot(const dos::Dos& dos);

// The directory under which the third pass finds the mailboxes: DVMBOX
// normalised with its case kept, else the postmaster root when the mail
// directory lies on a local drive; nothing otherwise.
std::optional<std::string> Pass3Root(dos::Dos& dos, const std::string& mail_dir);

// A user name that can stand as one directory below a mailbox root: not
// empty, not "." or "..", and without '\', '/' or ':'.
bool NamesMailbox(std::string_view user);

// The mailbox of each pass and the paths of the NetWare file calls.
std::string NetWareMailbox(const std::string& server, std::uint32_t object_id);
std::string MhsMailbox(const std::string& mail_dir, const std::string& user);
std::string Pass3Mailbox(const std::string& root, const std::string& user);
std::string NetWareMailFiles(std::uint32_t object_id);  // SYS:MAIL\<id>\*
std::string NetWareMailFile(std::uint32_t object_id, const std::string& file);
std::string NetDirPath(const std::string& mail_dir);  // PUBLIC\NETDIR.TAB

}  // namespace mailbox_cleanup
