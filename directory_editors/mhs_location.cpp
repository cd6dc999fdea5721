#include "mhs_location.h"

#include <cstring>

#include "dos/ascii.h"
#include "dos/fields.h"

namespace mhs {

void NormalizeMhsPath(std::string& path) {
  for (char& c : path)
    if (c == '/') c = '\\';

  std::size_t colon = path.find(':');
  if (colon != std::string::npos && colon != 1) {
    // SERVER\VOLUME:DIR (or VOLUME:DIR) becomes \\SERVER\VOLUME\DIR.
    std::string unc = "\\\\" + path;
    for (std::size_t i = 2; i < unc.size(); ++i)
      if (unc[i] == ':' || unc[i] == '/') unc[i] = '\\';
    // Each pair of backslashes loses its first one; the scan then moves
    // past the second, so a run of n shrinks to n - n / 2.
    for (std::size_t i = 2; i < unc.size(); ++i)
      if (unc[i] == '\\' && i + 1 < unc.size() && unc[i + 1] == '\\') unc.erase(i, 1);
    path = unc;
  }

  while (!path.empty() && path.back() == '\\') path.pop_back();
  path += '\\';
}

namespace {

bool ServerNamesEqual(const std::string& a, const char* b) {
  return dos::EqualNoCase(a, dos::FieldText(b, 48));
}

}  // namespace

std::uint8_t ConnectionFromTables(std::string& path, const ShellTables& tables) {
  if (path.size() >= 2 && path[1] == ':') {
    path = dos::UpperAscii(path);
    char letter = path[0];
    if (letter < 'A' || letter > 'Z') return 0;
    return tables.drives[letter - 'A'];
  }
  if (path.size() >= 2 && path[1] == '\\') {
    std::size_t end = path.find('\\', 2);
    std::string server = path.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    // An unused connection has an empty name; it holds no server.
    if (server.empty() || server.size() > 47) return 0;
    for (int i = 0; i < 8; ++i)
      if (ServerNamesEqual(server, tables.servers[i])) return static_cast<std::uint8_t>(i + 1);
    return 0;
  }
  return 0;
}

}  // namespace mhs
