// The dictionary format's pure parts: header tables, buckets, the 6-bit
// codes, front compression, normalisation, word-list lines and scoring.
#include <algorithm>
#include <cstring>

#include "dos/ascii.h"
#include "dos/fields.h"
#include "lexicon.h"

namespace lexicon {
namespace {

// Codes 0 to 25 are the letters A to Z. Code 26 has no constant here: it reads as '[' and occurs
// as the prefix count that CompressWord stores after a '#'.
constexpr int kEndCode = 27;
constexpr int kFlagCode = 28;
constexpr int kApostropheCode = 29;
constexpr int kFirstUnusedCode = 30;

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The character a code reads as.
char CodeCharacter(int code) {
  switch (code) {
    case kEndCode: return 0;
    case kFlagCode: return '#';
    case kApostropheCode: return '\'';
    default: return static_cast<char>('A' + code);
  }
}

// A character that only an unused code (30-63) reads as.
bool IsUnusedCodeCharacter(char c) {
  // Code 63 reads as 'A' + 63 = 128, which is negative where char is signed, so the comparison has
  // to be made on the unsigned value.
  return static_cast<unsigned char>(c) >= 'A' + kFirstUnusedCode;
}

uint8_t NextByte(CodeCursor& cursor) {
  int value = cursor.stream ? cursor.stream->GetByte() : -1;
  // Past the end, or without a stream, the bits are all ones. A code made wholly of them is 63,
  // which is unused, so ReadPackedWord rejects it instead of taking it for a letter.
  return value < 0 ? 0xFF : static_cast<uint8_t>(value);
}

void PutByte(CodeCursor& cursor, uint8_t value) {
  if (cursor.stream) cursor.stream->PutByte(value);
}

}  // namespace

// --- Header and buckets -----------------------------------------------------

void DictionaryHeader::Clear() { std::memset(bytes_, 0, sizeof bytes_); }

int32_t DictionaryHeader::Get(int table, int first, int second) const {
  return static_cast<int32_t>(dos::GetLE32(bytes_ + Offset(table, first, second)));
}

void DictionaryHeader::Set(int table, int first, int second, int32_t value) {
  dos::PutLE32(bytes_ + Offset(table, first, second), static_cast<std::uint32_t>(value));
}

void PreviousBucket(int& first, int& second) {
  // The first bucket has no predecessor and is left unchanged, so a caller has to recognise it
  // before using the result. NextBucket treats the last bucket the same way.
  if (second > 0) {
    --second;
  } else if (first > 0) {
    --first;
    second = kLetters - 1;
  }
}

void NextBucket(int& first, int& second) {
  if (second < kLetters - 1) {
    ++second;
  } else if (first < kLetters - 1) {
    ++first;
    second = 0;
  }
}

int32_t BucketWordCount(const DictionaryHeader& header, int first, int second) {
  int64_t count = header.BucketCumCount(first, second);
  // The header holds running totals, so a bucket's own count is the difference from its
  // predecessor: totals of 9 and then 12 give 3. The first bucket must skip this, since
  // PreviousBucket would leave it in place and its count would be subtracted from itself.
  if (first != 0 || second != 0) {
    int f = first, s = second;
    PreviousBucket(f, s);
    count -= header.BucketCumCount(f, s);
  }
  // Totals that fall from one bucket to the next give a negative difference, which is reported as
  // an empty bucket.
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
}

// --- Codes --------------------------------------------------------------------

char GetCode(CodeCursor& cursor) {
  int code;
  // Four codes fill three bytes, so bits_used runs through 0, 6, 4, 2 and back to 0. It counts the
  // bits of cursor.byte already consumed, and that byte must be loaded before the first call, as
  // SeekCodePosition does.
  switch (cursor.bits_used) {
    case 0:
      code = cursor.byte >> 2;
      cursor.bits_used = 6;
      break;
    case 6: {
      uint8_t next = NextByte(cursor);
      code = (cursor.byte & 0x03) << 4 | next >> 4;
      cursor.byte = next;
      cursor.bits_used = 4;
      break;
    }
    case 4: {
      uint8_t next = NextByte(cursor);
      code = (cursor.byte & 0x0F) << 2 | next >> 6;
      cursor.byte = next;
      cursor.bits_used = 2;
      break;
    }
    default:
      code = cursor.byte & 0x3F;
      cursor.byte = NextByte(cursor);
      cursor.bits_used = 0;
      break;
  }
  return CodeCharacter(code);
}

void PutCode(CodeCursor& cursor, char c) {
  int code;
  if (c == 0) {
    code = kEndCode;
  } else if (c == '#') {
    code = kFlagCode;
  } else if (c == '\'') {
    code = kApostropheCode;
  } else {
    // The remainder of a negative number is negative in C++, so 64 is added and the remainder
    // taken again. '1' gives -16 and becomes 48, while 'C' gives 2.
    code = ((dos::ToUpperAscii(c) - 'A') % 64 + 64) % 64;
  }
  // A byte reaches the stream only once it is full. 'C' leaves 0x08 pending; an end code (27) then
  // completes and writes 0x09 and leaves 0xB0 with four bits used. After the last word the caller
  // must write such a remainder itself, as CompileDictionary does.
  switch (cursor.bits_used) {
    case 0:
      cursor.byte = static_cast<uint8_t>(code << 2);
      cursor.bits_used = 6;
      break;
    case 6:
      PutByte(cursor, static_cast<uint8_t>(cursor.byte | code >> 4));
      cursor.byte = static_cast<uint8_t>((code & 0x0F) << 4);
      cursor.bits_used = 4;
      break;
    case 4:
      PutByte(cursor, static_cast<uint8_t>(cursor.byte | code >> 2));
      cursor.byte = static_cast<uint8_t>((code & 0x03) << 6);
      cursor.bits_used = 2;
      break;
    default:
      PutByte(cursor, static_cast<uint8_t>(cursor.byte | code));
      cursor.byte = 0;
      cursor.bits_used = 0;
      break;
  }
}

bool AtEnd(const CodeCursor& cursor) { return !cursor.stream || cursor.stream->Eof(); }

// Positions count codes, not bytes, from the end of the header. Position 5 is bit 30, hence byte 3
// with 6 bits already used.
void SeekCodePosition(CodeCursor& cursor, int32_t position) {
  // A negative position lies before the stream: the reader stands at its end.
  int64_t bits = int64_t{6} * position;
  if (cursor.stream) cursor.stream->SeekTo(position < 0 ? -1 : kHeaderSize + bits / 8);
  cursor.byte = NextByte(cursor);
  cursor.bits_used = position < 0 ? 0 : static_cast<int>(bits % 8);
}

PackedWord ReadPackedWord(CodeCursor& cursor, WordText& buffer) {
  int length = 0;
  bool invalid = false;
  for (;;) {
    char c = GetCode(cursor);
    if (c == 0) break;
    // An invalid word is still read up to its end code, so that the cursor then stands at the next
    // word.
    if (IsUnusedCodeCharacter(c) || length == kMaxWordLength) invalid = true;
    if (!invalid) buffer[length++] = c;
    if (AtEnd(cursor)) {
      buffer[invalid ? 0 : length] = 0;
      return invalid ? PackedWord::kInvalid : PackedWord::kTruncated;
    }
  }
  buffer[invalid ? 0 : length] = 0;
  return invalid ? PackedWord::kInvalid : PackedWord::kComplete;
}

void WritePackedWord(CodeCursor& cursor, const char* text) {
  // An empty text writes no end code either, so it takes up no position in the stream.
  if (!*text) return;
  for (; *text; ++text) PutCode(cursor, *text);
  PutCode(cursor, 0);
}

// --- Front compression --------------------------------------------------------

void ResetCompression(CompressionStates& states) {
  // Reading and writing each remember their own previous word, which lets CompileDictionary expand
  // the old stream while it compresses the new one.
  states.expansion[0] = 0;
  states.compression[0] = 0;
}

void CompressWord(CompressionStates& states, char* word) {
  const char* last = states.compression;
  int shared = 0;
  while (word[shared] && last[shared] && word[shared] == last[shared]) ++shared;
  // Codes 27 to 29 are taken, so a longer shared prefix is stored as 26.
  shared = std::min(shared, kMaxSharedPrefix);

  std::size_t length = std::strlen(word);
  std::size_t kept = std::min<std::size_t>(length, kTextSize - 1);
  // The full word is saved before it is rewritten in place, because the next word is compared with
  // the full form. After "CARD", "CARDS" shares 4 letters and becomes "#ES".
  std::memcpy(states.compression, word, kept);
  states.compression[kept] = 0;
  if (shared >= 2) {
    // The stored form is never longer than the word: 2 + length - shared.
    std::memmove(word + 2, word + shared, length - shared + 1);
    word[0] = '#';
    word[1] = static_cast<char>('A' + shared);
  }
}

bool ExpandWord(CompressionStates& states, WordText& word) {
  char result[kTextSize];
  std::size_t length;
  if (word[0] == '#') {
    int shared = static_cast<unsigned char>(word[1]) - 'A';
    std::size_t known = std::strlen(states.expansion);
    // A lone '#' has no text at word + 2. Its count comes out negative, so the check below rejects
    // it.
    std::size_t rest = word[1] ? std::strlen(word + 2) : 0;
    if (shared < 0 || static_cast<std::size_t>(shared) > known ||
        shared + rest > static_cast<std::size_t>(kMaxWordLength)) {
      word[0] = 0;
      // With the previous word forgotten, later words that refer to a shared prefix fail too,
      // until one stored in full arrives.
      states.expansion[0] = 0;
      return false;
    }
    std::memcpy(result, states.expansion, shared);
    std::memcpy(result + shared, word + 2, rest);
    length = shared + rest;
  } else {
    length = std::strlen(word);
    if (length > static_cast<std::size_t>(kMaxWordLength)) {
      word[0] = 0;
      states.expansion[0] = 0;
      return false;
    }
    std::memcpy(result, word, length);
  }
  result[length] = 0;
  std::memcpy(word, result, length + 1);
  std::memcpy(states.expansion, result, length + 1);
  return true;
}

// --- Words --------------------------------------------------------------------

void NormalizeWord(char* word) {
  std::size_t length = 0;
  for (; word[length]; ++length) {
    char c = dos::ToUpperAscii(word[length]);
    if (!IsLetter(c) && c != '\'') break;
    word[length] = c;
  }
  word[length] = 0;
  // The first two characters select the bucket, so both must be letters: "don't!" becomes "DON'T",
  // but "o'hara" becomes empty.
  if (!IsLetter(word[0]) || !IsLetter(word[1])) {
    word[0] = 0;
    return;
  }
  if (length > static_cast<std::size_t>(kMaxWordLength)) word[kMaxWordLength] = 0;
}

void ReadWordListLine(ByteStream& stream, WordText& buffer) {
  int length = 0;
  for (;;) {
    int c = stream.GetByte();
    if (c < 0) break;
    if (c == '\r' || c == '\n' || c == 0) {
      // Leading line ends are skipped, which covers blank lines and the '\n' of a "\r\n" pair. An
      // empty result therefore means that the stream has ended.
      if (length > 0) break;
      continue;
    }
    // Characters beyond the buffer are dropped but still consumed, so the rest of a long line is
    // not taken for the next one.
    if (length < kTextSize - 1) buffer[length++] = dos::ToUpperAscii(static_cast<char>(c));
  }
  buffer[length] = 0;
}

int16_t ScoreSimilarity(const char* candidate, const char* word) {
  std::size_t candidate_length = std::strlen(candidate);
  std::size_t word_length = std::strlen(word);
  // Words of one or two letters are compared as if they ended in "SS". Different endings score 0
  // at once.
  const char* candidate_end = candidate_length > 2 ? candidate + candidate_length - 2 : "SS";
  const char* word_end = word_length > 2 ? word + word_length - 2 : "SS";
  if (candidate_end[0] != word_end[0] || candidate_end[1] != word_end[1]) return 0;

  int score = 0;
  for (std::size_t i = 0; i < candidate_length; ++i) {
    // Every equal pair of letters counts, wherever the two stand, and equal letters at the same
    // index count once more below. "CART" against "PART" gives 3 pairs and 3 matching places, so
    // 6.
    for (std::size_t j = 0; j < word_length; ++j) score += candidate[i] == word[j];
  }
  std::size_t common = std::min(candidate_length, word_length);
  for (std::size_t i = 0; i < common; ++i) score += candidate[i] == word[i];
  return static_cast<int16_t>(std::min(score, int{INT16_MAX}));
}

}  // namespace lexicon
