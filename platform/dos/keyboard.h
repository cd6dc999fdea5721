// The PC keyboard as the host's terminal stands in for it: the code the
// BIOS gives for each ASCII character, and the bytes a terminal sends for
// its keys read back as such codes (scan code high, character low).
//
// A terminal sends a cursor, editing or function key as an escape
// sequence: ESC, then '[' or 'O' and a few more bytes. Over ssh on a slow
// or busy link the bytes of one sequence can come far apart, and Esc alone
// is the same ESC byte. So the bytes of one key may lie up to kKeyGapMs
// apart, and an ESC followed by nothing for that long is the Esc key.
//   - ESC ESC is Esc, and the second ESC starts the next key (Esc keys
//     typed ahead are each one key).
//   - ESC and a character is Alt with that key, as the PC gives it: Alt-X
//     is 2D00h, Alt-1 7800h (no character, the key's Alt scan code);
//     Alt-Enter 1C00h, Alt-Backspace 0E00h, Alt-Tab A500h. ESC with a
//     control character the PC has no Alt code for, or with a character
//     beyond ASCII, is dropped.
//   - The sequences that xterm, VT220-style terminals (PuTTY, rxvt) and
//     the Linux console send for the cursor keys, Home, End, PgUp, PgDn,
//     Ins, Del, F1-F12, Shift-Tab and the keypad are known whatever TERM
//     says, with their Shift, Ctrl and Alt forms (the PC's codes for
//     those); so are the sequences the terminal's description gives for
//     these keys (KeyDecoder::Learn). A sequence that is not known, or that
//     breaks off, is dropped whole: it is never read as Esc and letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// The code the keyboard gives for an ASCII character typed on a US
// keyboard (scan code of the key that produces it, the character low).
// Characters without a key of their own get scan code 0.
constexpr std::uint16_t AsciiKey(unsigned char c) {
  // Scan codes of the keys for 20h..7Eh (shifted or not).
  constexpr unsigned char kPrintable[95] = {
      0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
      0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
      0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
      0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
      0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
      0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
      0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
      0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
      0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
      0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
      0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
      0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
  };
  // Ctrl-letter codes 01h..1Ah carry the letter's scan code.
  constexpr unsigned char kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
                                          0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
                                          0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16,
                                          0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c == 0x08) return 0x0E08;  // Backspace
  if (c == 0x09) return 0x0F09;  // Tab
  if (c == 0x0D) return 0x1C0D;  // Enter
  if (c == 0x0A) return 0x1C0A;  // Ctrl-Enter
  if (c == 0x1B) return 0x011B;  // Esc
  if (c >= 0x20 && c <= 0x7E) return static_cast<std::uint16_t>(kPrintable[c - 0x20] << 8 | c);
  if (c >= 0x01 && c <= 0x1A) return static_cast<std::uint16_t>(kLetters[c - 1] << 8 | c);
  return c;
}

// How far apart the bytes of one key may come.
inline constexpr long kKeyGapMs = 250;

// What the bytes from 80h up are: UTF-8, characters of the host's 8-bit
// locale, or bytes handed on as they are.
enum class TerminalCharset { kUtf8, kLocale, kBytes };

// One key read from the terminal: its BIOS code, or for a character beyond
// ASCII code 0 and the character (Unicode; with kBytes the byte itself).
struct TerminalKey {
  std::uint16_t code = 0;
  char32_t character = 0;
  bool Any() const { return code != 0 || character != 0; }
};

// What the bytes at the front of `bytes` make: the key and how many bytes
// it took. A length of 0: the bytes may be the start of a longer key, and
// more are needed. A length with no key: those bytes are dropped. With
// `last` set no more bytes will join them (the gap has passed), so the
// answer never needs more.
struct KeyMatch {
  std::size_t length = 0;
  TerminalKey key;
};
KeyMatch MatchKey(std::string_view bytes, bool last, TerminalCharset charset);

// The terminal's bytes as they come, read back as keys.
class KeyDecoder {
 public:
  explicit KeyDecoder(TerminalCharset charset) : charset_(charset) {}
  // A sequence of this terminal's own (from its description) for a key;
  // it is known before the common forms. Only sequences that start with
  // ESC and have more after it are taken.
  void Learn(const std::string& sequence, std::uint16_t code);
  // Bytes that came at now_ms (a monotonic clock).
  void Feed(const char* data, std::size_t length, long now_ms);
  // The next key complete at now_ms; none (Any() false) while the bytes
  // held may still be the start of a longer key.
  TerminalKey Next(long now_ms);
  // The time by which the bytes held make a key at the latest; -1 when
  // none are held.
  long Deadline() const;
  bool Holding() const { return start_ < bytes_.size(); }

 private:
  TerminalCharset charset_;
  struct Learned {
    std::string sequence;
    std::uint16_t code;
  };
  std::vector<Learned> learned_;
  std::string bytes_;
  std::size_t start_ = 0;
  long last_ms_ = 0;
};

}  // namespace dos
