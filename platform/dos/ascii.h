// Letter case as the programs use it: the letters A-Z and a-z only. Every
// other byte (digits, punctuation, control characters, bytes from 80h up)
// is its own upper and lower case, whatever the host's locale.
//
// Names are compared case-insensitively by folding the letters to lower
// case and then comparing unsigned bytes, so '_' sorts before the letters
// and the digits before both; a name that ends first is the lower one.
// Names that a user types or passes are upper-cased before use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dos {

constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The byte a comparison sees: the letter folded to lower case, unsigned.
constexpr unsigned char FoldAscii(char c) { return static_cast<unsigned char>(ToLowerAscii(c)); }

inline std::string UpperAscii(std::string text) {
  for (char& c : text) c = ToUpperAscii(c);
  return text;
}

inline std::string LowerAscii(std::string text) {
  for (char& c : text) c = ToLowerAscii(c);
  return text;
}

// Upper-cases a NUL-terminated text in place.
inline void UpperAsciiInPlace(char* text) {
  for (; *text; ++text) *text = ToUpperAscii(*text);
}

// <0, 0 or >0 as a sorts before, with or after b.
inline int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = FoldAscii(a[i]), y = FoldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }
inline bool LessNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) < 0; }

}  // namespace dos
