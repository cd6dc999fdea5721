// Canonical DOS paths and 8.3 names: pure functions, no host calls.
#include <cstring>

#include "dos/ascii.h"
#include "dos/dos.h"

namespace dos {

namespace {

constexpr std::size_t kMaxPath = 127;  // an ASCIIZ path fits 128 bytes

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Characters DOS refuses in a file name.
bool RefusedChar(unsigned char c, bool wildcards) {
  // Bytes from 0x80 up pass here, so a typed path may hold them; IsValid83 refuses them
  // separately.
  if (c < 0x20) return true;
  if (c == '*' || c == '?') return !wildcards;
  return std::strchr("\"+,/:;<=>[\\]| ", c) != nullptr;
}

// A typed component: "NAME", "NAME.EXT" (a trailing dot is dropped).
// Lengths are not limited here: host names longer than 8.3 are reachable
// by their full name, and a new name is cut to 8.3 when it is made.
u16 CheckComponent(std::string* part, bool wildcards) {
  std::string& p = *part;
  if (p.empty()) return kErrPathNotFound;
  // This runs before the dots are counted: "A.B." becomes "A.B" and passes, while "A.B.C" is
  // refused below.
  if (p.size() > 1 && p.back() == '.' && p != "..") p.pop_back();
  std::size_t dot = p.find('.');
  if (dot != std::string::npos && p.find('.', dot + 1) != std::string::npos) {
    return kErrPathNotFound;
  }
  // A name starting with a dot has no base, so ".EXE" cannot be reached by a typed path.
  if (dot == 0) return kErrPathNotFound;
  for (char c : p) {
    if (c != '.' && RefusedChar(static_cast<unsigned char>(c), wildcards)) return kErrPathNotFound;
  }
  p = UpperAscii(p);
  return kOk;
}

// Splits on '\' and '/'; interior empty components are refused, a
// trailing separator is ignored.
u16 SplitInto(const std::string& text, bool wildcards, std::vector<std::string>* parts) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && !IsSeparator(text[j])) ++j;
    std::string part = text.substr(i, j - i);
    if (part.empty()) return kErrPathNotFound;
    // Wildcards are accepted in the final component alone, and a trailing separator does not
    // change which one that is: in "A\B\" the component B still counts as last.
    bool last = j >= text.size() || j + 1 >= text.size();
    if (part == ".") {
    } else if (part == "..") {
      // parts may already hold the current directory, so ".." climbs out of it: A, B followed by
      // "..\C" gives A, C. At the root it has no effect.
      if (!parts->empty()) parts->pop_back();
    } else if (part.find_first_not_of('.') == std::string::npos) {
      return kErrPathNotFound;  // "...", "...."
    } else {
      u16 e = CheckComponent(&part, wildcards && last);
      if (e) return e;
      parts->push_back(part);
    }
    i = j + 1;
  }
  return kOk;
}

// Current-directory components as stored (host names; not re-validated).
void SplitCwd(const std::string& cwd, std::vector<std::string>* parts) {
  std::size_t i = 0;
  while (i < cwd.size()) {
    std::size_t j = i;
    while (j < cwd.size() && !IsSeparator(cwd[j])) ++j;
    // Unlike SplitInto, empty components are skipped, so a leading or doubled separator in the
    // stored directory does no harm.
    if (j > i) parts->push_back(UpperAscii(cwd.substr(i, j - i)));
    i = j + 1;
  }
}

bool ValidNetName(const std::string& s) {
  if (s.empty() || s.size() > 47) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || std::strchr("\"*+,/:;<=>?[\\]|.", c)) return false;
  }
  return true;
}

}  // namespace

// Gives "C:\A\B", "VOLUME:\A" when no server was named, or "\\SERVER\VOLUME\A". Only a root ends
// in a backslash, as in "C:\".
std::string CanonicalPath::Text() const {
  std::string r;
  if (network) {
    r = server.empty() ? volume + ":" : "\\\\" + server + "\\" + volume;
  } else {
    r.push_back(static_cast<char>('A' + drive));
    r.push_back(':');
  }
  if (parts.empty()) return r + "\\";
  for (const std::string& p : parts) r += "\\" + p;
  return r;
}

// Tries the UNC form, then a name before a colon, then a drive path. *out is reset first but
// filled along the way, so after an error it can hold a partial result.
u16 Canonicalize(const std::string& path, u8 current_drive, const std::string (&cwd)[26],
                 unsigned flags, CanonicalPath* out) {
  *out = CanonicalPath();
  bool wild = (flags & kPathWildcards) != 0;
  // The limit applies to the path as typed; the current directory joined later is not counted.
  if (path.size() > kMaxPath) return kErrPathNotFound;
  if (path.empty()) return kErrPathNotFound;

  // UNC: \\SERVER\VOLUME\...
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::size_t s = 2;
    std::size_t e = s;
    while (e < path.size() && !IsSeparator(path[e])) ++e;
    std::string server = UpperAscii(path.substr(s, e - s));
    if (e >= path.size()) return kErrPathNotFound;
    std::size_t v = e + 1;
    std::size_t ve = v;
    while (ve < path.size() && !IsSeparator(path[ve])) ++ve;
    std::string volume = UpperAscii(path.substr(v, ve - v));
    if (!ValidNetName(server) || !ValidNetName(volume)) return kErrPathNotFound;
    out->network = true;
    out->server = server;
    out->volume = volume;
    // "\\S\V" and "\\S\V\" both leave this empty and so name the volume's root.
    std::string rest = ve < path.size() ? path.substr(ve + 1) : std::string();
    return SplitInto(rest, wild, &out->parts);
  }

  std::size_t colon = path.find(':');
  // NetWare form: SERVER/VOLUME:path or VOLUME:path (more than one
  // character before the colon).
  if (colon != std::string::npos && colon > 1) {
    std::string head = path.substr(0, colon);
    std::string server, volume;
    // The split is at the first separator, so "A/B/C:" leaves "B/C" as the volume, which
    // ValidNetName refuses.
    std::size_t slash = head.find_first_of("\\/");
    if (slash == std::string::npos) {
      volume = UpperAscii(head);
    } else {
      server = UpperAscii(head.substr(0, slash));
      volume = UpperAscii(head.substr(slash + 1));
      if (!ValidNetName(server)) return kErrPathNotFound;
    }
    if (!ValidNetName(volume)) return kErrPathNotFound;
    out->network = true;
    out->server = server;
    out->volume = volume;
    // A volume has no current directory here: "SYS:PUBLIC" and "SYS:\PUBLIC" give the same parts.
    std::string rest = path.substr(colon + 1);
    while (!rest.empty() && IsSeparator(rest[0])) rest.erase(0, 1);
    return SplitInto(rest, wild, &out->parts);
  }

  int drive = current_drive;
  std::string rest = path;
  if (colon == 1) {
    char d = ToUpperAscii(path[0]);
    if (d < 'A' || d > 'Z') return kErrInvalidDrive;
    drive = d - 'A';
    rest = path.substr(2);
  } else if (colon != std::string::npos) {
    return kErrPathNotFound;  // ":X"
  }
  // The caller's current_drive is checked here too, which keeps the cwd index below within its 26
  // entries.
  if (drive < 0 || drive > 25) return kErrInvalidDrive;
  out->drive = drive;
  if (!rest.empty() && IsSeparator(rest[0])) {
    rest.erase(0, 1);
    if (!rest.empty() && IsSeparator(rest[0])) return kErrPathNotFound;
  } else {
    // With "A\B" current on C, "C:X" gives A, B, X; "C:\X" gives X alone.
    SplitCwd(cwd[drive], &out->parts);
  }
  return SplitInto(rest, wild, &out->parts);
}

// Letter case is not checked. "A." is refused for its empty extension, and "A.B.C" because the
// extension "B.C" contains a dot.
bool IsValid83(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (unsigned char c : base + ext) {
    if (c >= 0x80 || c == '.' || RefusedChar(c, false)) return false;
  }
  return true;
}

// Eight base characters and three of extension, blank-padded without the dot; longer parts are
// cut, so "LONGFILENAME.TEXT" gives "LONGFILETEX".
std::string FcbForm(const std::string& name) {
  std::string r(11, ' ');
  // Split at the dot, these two would lose their place at the start of the field.
  if (name == "." || name == "..") {
    r.replace(0, name.size(), name);
    return r;
  }
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  auto fill = [&r](const std::string& src, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < width && i < src.size(); ++i) {
      if (src[i] == '*') {
        for (std::size_t k = i; k < width; ++k) r[at + k] = '?';
        return;
      }
      r[at + i] = ToUpperAscii(src[i]);
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return r;
}

// Both sides should come from FcbForm, since the comparison is case-sensitive. A '?' also matches
// padding, so "A*" finds "A" itself.
bool FcbMatch(const std::string& pattern11, const std::string& name11) {
  if (pattern11.size() != 11 || name11.size() != 11) return false;
  for (std::size_t i = 0; i < 11; ++i) {
    if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
  }
  return true;
}

}  // namespace dos
