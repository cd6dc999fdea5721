#include "dos/keyboard.h"

#include <cwchar>

namespace dos {

namespace {

using u16 = std::uint16_t;

constexpr unsigned char kEsc = 0x1B;
constexpr u16 kEscKey = 0x011B;
// Longer than any key a terminal sends: a sequence that runs on is noise.
constexpr std::size_t kLongestSequence = 32;

// The keys that have Shift, Ctrl and Alt forms, with the PC's codes for
// each (Shift gives the plain code on a PC's grey keys).
enum Key { kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kKeyCount };
struct Forms {
  u16 plain, ctrl, alt;
};
constexpr Forms kEditing[kKeyCount] = {
    {0x4800, 0x8D00, 0x9800}, {0x5000, 0x9100, 0xA000}, {0x4D00, 0x7400, 0x9D00},
    {0x4B00, 0x7300, 0x9B00}, {0x4700, 0x7700, 0x9700}, {0x4F00, 0x7500, 0x9F00},
    {0x4900, 0x8400, 0x9900}, {0x5100, 0x7600, 0xA100}, {0x5200, 0x9200, 0xA200},
    {0x5300, 0x9300, 0xA300},
};

// The modifier parameter of xterm's forms (1 + Shift 1, Alt 2, Ctrl 4,
// Meta 8); Alt (or Meta) counts before Ctrl, Ctrl before Shift, as on a PC.
enum Modifier { kPlain, kShift, kCtrl, kAlt };
Modifier ModifierOf(int parameter) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  if (bits & (2 | 8)) return kAlt;
  if (bits & 4) return kCtrl;
  if (bits & 1) return kShift;
  return kPlain;
}

u16 EditingKey(Key key, Modifier m) {
  const Forms& f = kEditing[key];
  return m == kAlt ? f.alt : m == kCtrl ? f.ctrl : f.plain;
}

// F1..F12 with a modifier.
u16 FunctionKey(int n, Modifier m) {
  if (n < 1 || n > 12) return 0;
  // Scan codes of F1 and of F11 in each form: F1-F10 run on from the first.
  static constexpr unsigned char kF1[4] = {0x3B, 0x54, 0x5E, 0x68};
  static constexpr unsigned char kF11[4] = {0x85, 0x87, 0x89, 0x8B};
  int scan = n <= 10 ? kF1[m] + n - 1 : kF11[m] + n - 11;
  return static_cast<u16>(scan << 8);
}

// The key of a "CSI n ~" form (and rxvt's $, ^ and @ endings).
u16 NumberedKey(int n, Modifier m) {
  switch (n) {
    case 1: case 7: return EditingKey(kHome, m);
    case 2: return EditingKey(kIns, m);
    case 3: return EditingKey(kDel, m);
    case 4: case 8: return EditingKey(kEnd, m);
    case 5: return EditingKey(kPgUp, m);
    case 6: return EditingKey(kPgDn, m);
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 10, m);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11, m);
    case 23: case 24: return FunctionKey(n - 12, m);
    default: return 0;
  }
}

// The key of a sequence that ends in a letter (cursor keys, Home, End,
// F1-F4 in xterm's forms).
u16 LetterKey(char final, Modifier m) {
  switch (final) {
    case 'A': return EditingKey(kUp, m);
    case 'B': return EditingKey(kDown, m);
    case 'C': return EditingKey(kRight, m);
    case 'D': return EditingKey(kLeft, m);
    case 'H': return EditingKey(kHome, m);
    case 'F': return EditingKey(kEnd, m);
    case 'P': case 'Q': case 'R': case 'S': return FunctionKey(final - 'P' + 1, m);
    default: return 0;
  }
}

// The keypad in application mode (ESC O and a letter): its characters.
u16 KeypadKey(char final) {
  if (final == 'M') return AsciiKey('\r');
  if (final >= 'p' && final <= 'y') return AsciiKey(static_cast<unsigned char>('0' + final - 'p'));
  switch (final) {
    case 'j': return AsciiKey('*');
    case 'k': return AsciiKey('+');
    case 'l': return AsciiKey(',');
    case 'm': return AsciiKey('-');
    case 'n': return AsciiKey('.');
    case 'o': return AsciiKey('/');
    case 'X': return AsciiKey('=');
    default: return 0;
  }
}

// Alt with an ASCII character: the key's scan code and no character; the
// digit row has Alt codes of its own (Alt-1 7800h ... Alt-= 8300h).
u16 AltKey(unsigned char c) {
  if (c == ' ') return AsciiKey(' ');
  if (c == '\r') return 0x1C00;
  if (c == '\t') return 0xA500;
  if (c == 0x7F || c == 0x08) return 0x0E00;
  if (c < 0x20 || c > 0x7E) return 0;
  int scan = AsciiKey(c) >> 8;
  if (scan >= 0x02 && scan <= 0x0D) scan += 0x76;
  return static_cast<u16>(scan << 8);
}

// A key of one ASCII byte.
u16 PlainKey(unsigned char c) {
  if (c == 0x7F) return AsciiKey(0x08);  // the Backspace key of most terminals
  if (c == 0x00) return 0x0300;          // Ctrl-@ (Ctrl-2)
  return AsciiKey(c);
}

bool IsParameter(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F && c != '$'; }
// rxvt ends its Shift forms in '$'.
bool IsFinal(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

// The numbers of a parameter text "1;5" (an empty one counts as 1).
void Parameters(std::string_view text, int* first, int* second, int* count) {
  *first = *second = 1;
  *count = 0;
  int value = 0;
  bool digits = false;
  auto close = [&] {
    int v = digits ? value : 1;
    if (*count == 0) *first = v;
    else if (*count == 1) *second = v;
    ++*count;
    value = 0;
    digits = false;
  };
  if (text.empty()) return;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (value < 10000) value = value * 10 + (c - '0');
      digits = true;
    } else if (c == ';') {
      close();
    }
  }
  close();
}

// How many bytes a UTF-8 character has from its lead byte; 0 when the byte
// cannot lead one.
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A character beyond ASCII at the front.
KeyMatch MatchCharacter(std::string_view b, bool last, TerminalCharset charset) {
  unsigned char lead = static_cast<unsigned char>(b[0]);
  if (charset == TerminalCharset::kBytes) return {1, {0, lead}};
  if (charset == TerminalCharset::kLocale) {
    std::wint_t w = std::btowc(lead);
    return {1, {0, w == WEOF ? 0 : static_cast<char32_t>(w)}};
  }
  std::size_t n = Utf8Length(lead);
  if (n == 0) return {1, {}};
  char32_t ch = lead & (0xFF >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= b.size()) return last ? KeyMatch{b.size(), {}} : KeyMatch{};
    unsigned char next = static_cast<unsigned char>(b[i]);
    if ((next & 0xC0) != 0x80) return {i, {}};  // broken off: dropped up to here
    ch = ch << 6 | (next & 0x3F);
  }
  return {n, {0, ch}};
}

// ESC [ ... and ESC O ...: from b[2] on, parameters, intermediates and a
// final byte. `csi` tells the two apart.
KeyMatch MatchSequence(std::string_view b, bool last, bool csi) {
  std::size_t i = 2;
  if (csi && i < b.size() && b[i] == '[') {
    // The Linux console's F1-F5: ESC [ [ A ... ESC [ [ E.
    if (b.size() < 4) return last ? KeyMatch{b.size(), {}} : KeyMatch{};
    char f = b[3];
    return {4, {f >= 'A' && f <= 'E' ? FunctionKey(f - 'A' + 1, kPlain) : u16{0}, 0}};
  }
  std::size_t parameters_end = i;
  while (i < b.size() && IsParameter(static_cast<unsigned char>(b[i]))) ++i;
  parameters_end = i;
  while (i < b.size() && IsIntermediate(static_cast<unsigned char>(b[i]))) ++i;
  if (i >= b.size()) {
    if (i > kLongestSequence) return {i, {}};
    return last ? KeyMatch{b.size(), {}} : KeyMatch{};
  }
  unsigned char final = static_cast<unsigned char>(b[i]);
  // A byte that cannot be part of a sequence: what came before it is a
  // sequence broken off, dropped; the byte itself starts the next key.
  if (!IsFinal(final)) return {i, {}};
  std::size_t length = i + 1;
  if (parameters_end != i) return {length, {}};  // intermediates: no key of a keyboard
  int first, second, count;
  Parameters(b.substr(2, parameters_end - 2), &first, &second, &count);
  u16 code = 0;
  if (csi) {
    switch (final) {
      case '~': code = NumberedKey(first, ModifierOf(count > 1 ? second : 1)); break;
      case '$': code = NumberedKey(first, kShift); break;
      case '^': code = NumberedKey(first, kCtrl); break;
      case '@': code = NumberedKey(first, ModifierOf(6)); break;
      case 'Z': code = 0x0F00; break;  // Shift-Tab
      default: code = LetterKey(static_cast<char>(final), ModifierOf(count > 1 ? second : 1)); break;
    }
  } else {
    // ESC O 5 A and ESC O 1;5 A carry the modifier last.
    int modifier = count > 1 ? second : count == 1 ? first : 1;
    code = LetterKey(static_cast<char>(final), ModifierOf(modifier));
    if (!code && count == 0) code = KeypadKey(static_cast<char>(final));
  }
  return {length, {code, 0}};
}

KeyMatch MatchEscape(std::string_view b, bool last, TerminalCharset charset) {
  if (b.size() < 2) return last ? KeyMatch{1, {kEscKey, 0}} : KeyMatch{};
  unsigned char c = static_cast<unsigned char>(b[1]);
  if (c == kEsc) return {1, {kEscKey, 0}};
  if (c == '[' || c == 'O') {
    // Alone, they are Alt-[ and Alt-O.
    if (b.size() == 2 && last) return {2, {AltKey(c), 0}};
    return MatchSequence(b, last, c == '[');
  }
  if (c >= 0x80) {
    // Alt with a character beyond ASCII: the PC has no code for it.
    KeyMatch ch = MatchCharacter(b.substr(1), last, charset);
    if (ch.length == 0) return {};
    return {1 + ch.length, {}};
  }
  return {2, {AltKey(c), 0}};
}

}  // namespace

KeyMatch MatchKey(std::string_view bytes, bool last, TerminalCharset charset) {
  if (bytes.empty()) return {};
  unsigned char c = static_cast<unsigned char>(bytes[0]);
  if (c == kEsc) return MatchEscape(bytes, last, charset);
  if (c < 0x80) return {1, {PlainKey(c), 0}};
  return MatchCharacter(bytes, last, charset);
}

void KeyDecoder::Feed(const char* data, std::size_t length, long now_ms) {
  if (length == 0) return;
  if (start_ > 0 && start_ == bytes_.size()) {
    bytes_.clear();
    start_ = 0;
  }
  bytes_.append(data, length);
  last_ms_ = now_ms;
}

void KeyDecoder::Learn(const std::string& sequence, std::uint16_t code) {
  if (sequence.size() < 2 || static_cast<unsigned char>(sequence[0]) != kEsc || code == 0) return;
  learned_.push_back({sequence, code});
}

TerminalKey KeyDecoder::Next(long now_ms) {
  while (start_ < bytes_.size()) {
    bool last = now_ms - last_ms_ >= kKeyGapMs;
    std::string_view held = std::string_view(bytes_).substr(start_);
    KeyMatch m;
    bool partly = false;  // the bytes held begin a learned sequence
    for (const Learned& l : learned_) {
      if (held.substr(0, l.sequence.size()) == l.sequence) {
        m = {l.sequence.size(), {l.code, 0}};
        break;
      }
      if (l.sequence.compare(0, held.size(), held) == 0) partly = true;
    }
    if (m.length == 0 && partly && !last) return {};
    if (m.length == 0) m = MatchKey(held, last, charset_);
    if (m.length == 0) return {};
    start_ += m.length;
    if (m.key.Any()) return m.key;
  }
  bytes_.clear();
  start_ = 0;
  return {};
}

long KeyDecoder::Deadline() const { return Holding() ? last_ms_ + kKeyGapMs : -1; }

}  // namespace dos
