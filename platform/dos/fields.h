// Fixed fields: how the records, packets and files that the programs and
// the platform exchange hold their texts and numbers, at fixed offsets and
// in fixed widths, byte by byte (no struct packing, no casts of a buffer to
// a number).
//
// A text field of width bytes holds a text of at most width - 1 characters
// ended by a NUL, and every byte behind the NUL is zero. A field that a
// text fills holds no NUL; a reader takes the text up to the first NUL or
// the field's end, whichever comes first.
//
// Numbers are unsigned and in one of two byte orders: NetWare's request and
// reply packets and the bindery's values are big-endian (the high byte
// first); DOS's own structures and this system's files (help files,
// dictionaries) are little-endian (the low byte first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dos {

// --- Texts.

// The text of a field: up to its first NUL, at most width bytes.
inline std::string_view FieldText(const char* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return std::string_view(field, n);
}
inline std::string_view FieldText(const unsigned char* field, std::size_t width) {
  return FieldText(reinterpret_cast<const char*>(field), width);
}

// Puts the text into a field of width bytes (at least 1): at most
// width - 1 characters, then zeros to the field's end. False when the text
// was cut to fit.
inline bool PutField(char* field, std::size_t width, std::string_view text) {
  const std::size_t n = text.size() < width ? text.size() : width - 1;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, width - n);
  return n == text.size();
}
inline bool PutField(unsigned char* field, std::size_t width, std::string_view text) {
  return PutField(reinterpret_cast<char*>(field), width, text);
}

// The same for a field that a text may fill with no NUL: at most width
// characters, then zeros to the field's end.
inline bool PutFilledField(unsigned char* field, std::size_t width, std::string_view text) {
  const std::size_t n = text.size() < width ? text.size() : width;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, width - n);
  return n == text.size();
}
inline bool PutFilledField(char* field, std::size_t width, std::string_view text) {
  return PutFilledField(reinterpret_cast<unsigned char*>(field), width, text);
}

// --- Numbers, big-endian.

inline std::uint16_t GetBE16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t GetBE32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline void PutBE16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
inline void PutBE32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// --- Numbers, little-endian.

inline std::uint16_t GetLE16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t GetLE32(const unsigned char* p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline void PutLE16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutLE32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace dos
