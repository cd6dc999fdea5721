// The format of the modules' help files, which the kit's help reader
// (help.cpp) reads and the help-file builder (tools/helpbuild) writes. Both
// take it from here.
//
// A help file is read as bytes, in three parts:
// - a first line that begins with the index marker "*I" (either case) and
//   ends in a LF; the index begins at the byte after it;
// - the index: 36-byte records (HelpIndexRecord), the last of them with
//   the text offset FFFFFFFFh;
// - the category texts, each at the offset its record gives: lines ended
//   by LF, of which a "*P" line ends a page and a "*E" line the text (the
//   end of the file ends it too). In a shown line a single '^' opens or
//   closes a cross-reference, whose text names the category it leads to;
//   "^^" shows one caret.
// The reader takes lines in pieces of at most 79 bytes, so a longer line
// reads as several, and a marker counts only at the start of a piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos/ascii.h"
#include "dos/fields.h"

namespace window {

// Marker lines: '*' and a letter, in either case.
inline constexpr char kIndexMarker = 'I';
inline constexpr char kPageMarker = 'P';
inline constexpr char kEndMarker = 'E';
inline bool IsHelpMarker(std::string_view line, char letter) {
  return line.size() >= 2 && line[0] == '*' && dos::ToUpperAscii(line[1]) == letter;
}

// Opens and closes a cross-reference; two in a row show one.
inline constexpr char kReferenceMark = '^';

// The longest piece of a line the reader takes at once, its line end
// included.
inline constexpr std::size_t kHelpPieceSize = 79;

// What a page may hold: the help window's inside (17 rows of 62 columns),
// and at most 30 cross-references.
inline constexpr int kHelpTextRows = 17;
inline constexpr int kHelpTextColumns = 62;
inline constexpr std::size_t kHelpMaxReferences = 30;

// One record of the index; its numbers are little-endian. A lookup takes
// the first record whose category (by number) or name (by a reference's
// text, compared case-insensitively) matches.
class HelpIndexRecord {
 public:
  static constexpr std::size_t kSize = 36;
  static constexpr std::size_t kCategory = 0;  // 16 bits; 0: reached by name only
  static constexpr std::size_t kName = 2;      // NUL-terminated
  static constexpr std::size_t kNameWidth = 30;
  static constexpr std::size_t kTextOffset = 32;  // 32 bits, from the start of the file
  static constexpr std::uint32_t kEndOfIndex = 0xFFFFFFFFu;

  // The record's bytes as the file holds them.
  std::array<unsigned char, kSize> bytes{};

  static HelpIndexRecord From(const unsigned char* data) {
    HelpIndexRecord record;
    for (std::size_t i = 0; i < kSize; ++i) record.bytes[i] = data[i];
    return record;
  }

  std::uint16_t category() const { return dos::GetLE16(&bytes[kCategory]); }
  std::string_view name() const { return dos::FieldText(&bytes[kName], kNameWidth); }
  std::uint32_t text_offset() const { return dos::GetLE32(&bytes[kTextOffset]); }
  bool ends_index() const { return text_offset() == kEndOfIndex; }

  void set_category(std::uint16_t number) { dos::PutLE16(&bytes[kCategory], number); }
  // At most 29 characters; the rest of the field zero.
  void set_name(std::string_view name) { dos::PutField(&bytes[kName], kNameWidth, name); }
  void set_text_offset(std::uint32_t offset) { dos::PutLE32(&bytes[kTextOffset], offset); }
};

}  // namespace window
