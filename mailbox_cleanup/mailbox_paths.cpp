/*
 * Turns the environment values MAIL, MV and DVMBOX into directory prefixes and joins mailbox and
 * file paths onto them. The functions that take a prefix add no separator after it, so they rely
 * on NormalizeNetPath having left its closing backslash there. MAIL is asked before MV, and an
 * unset variable travels up to the caller as nullopt.
 */
#include "mailbox_paths.h"

#include <cstdio>

#include "dos/ascii.h"
#include "dos/dos.h"

namespace mailbox_cleanup {

void NormalizeNetPath(std::string& path) {
  std::size_t colon = path.find(':');
  if (colon != std::string::npos && colon != 1) {
    // The scan starts behind these two backslashes, since its collapse would otherwise make them
    // one.
    std::string s = "\\\\" + path;
    // The character after the position is looked at before it is
    // converted, so "\/" stays two separators.
    for (std::size_t i = 2; i < s.size(); ++i) {
      if (s[i] == '/' || s[i] == ':') s[i] = '\\';
      // In FS1/SYS:\MHS the ':' has just become a second backslash, so one is dropped:
      // \\FS1\SYS\MHS.
      if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') s.erase(i, 1);
    }
    path = s;
  }
  while (!path.empty() && path.back() == '\\') path.pop_back();
  path.push_back('\\');
}

namespace {

std::optional<std::string> NormalizedUpper(const dos::Dos& dos, const char* name) {
  const char* value = dos.GetEnv(name);
  if (value == nullptr) return std::nullopt;
  std::string path = dos::UpperAscii(value);
  NormalizeNetPath(path);
  return path;
}

}  // namespace

std::optional<std::string> LocateMailDirectory(const dos::Dos& dos) {
  if (auto mail = NormalizedUpper(dos, "MAIL")) return mail;
  if (auto mv = NormalizedUpper(dos, "MV")) return *mv + "MHS\\MAIL\\";
  return std::nullopt;
}

std::optional<std::string> PostmasterRoot(const dos::Dos& dos) {
  if (auto mail = NormalizedUpper(dos, "MAIL")) return *mail + "POSTMAST\\";
  if (auto mv = NormalizedUpper(dos, "MV")) return *mv + "POSTMAST\\";
  return std::nullopt;
}

std::optional<std::string> Pass3Root(dos::Dos& dos, const std::string& mail_dir) {
  if (const char* dvmbox = dos.GetEnv("DVMBOX")) {
    std::string root = dvmbox;
    NormalizeNetPath(root);
    return root;
  }
  if (mail_dir.size() < 2 || mail_dir[1] != ':') return std::nullopt;
  dos::u16 attributes = 0;
  // Drives count from 1: 'C' (0x43) gives 3. The upper-casing in LocateMailDirectory matters here,
  // as 'c' would give 35.
  dos::u8 drive = static_cast<dos::u8>(static_cast<unsigned char>(mail_dir[0]) - 0x40);
  if (dos.IoctlDriveRemote(drive, &attributes) != dos::kOk) return std::nullopt;
  // Bit 12 set marks a remote drive, which gets no third pass unless DVMBOX is set.
  if (attributes & 0x1000) return std::nullopt;
  return PostmasterRoot(dos);
}

bool NamesMailbox(std::string_view user) {
  if (user.empty() || user == "." || user == "..") return false;
  return user.find_first_of("\\/:") == std::string_view::npos;
}

std::string NetWareMailbox(const std::string& server, std::uint32_t object_id) {
  char id[16];
  // Hex digits without leading zeros: 0x1A2F0 gives 1A2F0.
  std::snprintf(id, sizeof id, "%lX", static_cast<unsigned long>(object_id));
  return "\\\\" + server + "\\SYS\\MAIL\\" + id + "\\";
}

std::string MhsMailbox(const std::string& mail_dir, const std::string& user) {
  return mail_dir + "USERS\\" + user + "\\DVMBOX\\";
}

std::string Pass3Mailbox(const std::string& root, const std::string& user) {
  return root + user + "\\";
}

std::string NetWareMailFiles(std::uint32_t object_id) { return NetWareMailFile(object_id, "*"); }

std::string NetWareMailFile(std::uint32_t object_id, const std::string& file) {
  char id[16];
  std::snprintf(id, sizeof id, "%lX", static_cast<unsigned long>(object_id));
  return std::string("SYS:MAIL\\") + id + "\\" + file;
}

std::string NetDirPath(const std::string& mail_dir) { return mail_dir + "PUBLIC\\NETDIR.TAB"; }

}  // namespace mailbox_cleanup
