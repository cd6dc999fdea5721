// Directory records and list records for ROSTMAKE's tests, built byte by
// byte.
#pragma once

#include <cstdio>
#include <string>

namespace user_lists::testing {

// A 128-byte directory record: type, name at 1, text at 10 and what
// stands at 35 (a password or an address). Each is written as given, with
// no NUL added when it fills its field.
inline std::string TableRecord(int type, const std::string& name, const std::string& text,
                               const std::string& at35 = "") {
  std::string r(128, '\0');
  r[0] = static_cast<char>(type);
  r.replace(1, name.size(), name);
  r.replace(10, text.size(), text);
  r.replace(35, at35.size(), at35);
  return r;
}

// A 90-byte list record: name padded with zeros to 49 bytes, text to 41.
inline std::string ListRecord(const std::string& name, const std::string& text) {
  std::string r = name;
  r.resize(49, '\0');
  std::string t = text.substr(0, 41);
  t.resize(41, '\0');
  return r + t;
}

inline std::string Numbered(const char* format, int n) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, n);
  return buffer;
}

inline const std::string kBanner = "\nROSTMAKE v1.04\nDovrant! Large User List Utility\n\n";

}  // namespace user_lists::testing
