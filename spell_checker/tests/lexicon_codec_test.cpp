// The dictionary format without files: codes, front compression,
// normalisation, word-list lines, buckets and scoring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lexicon.h"
#include "lexicon_memory_stream.h"

namespace lexicon {
namespace {

using testing::MemoryStream;
using Bytes = std::vector<uint8_t>;

// Writes the words of one bucket the way the compiler does.
Bytes EncodeBucket(const std::vector<std::string>& words, std::vector<std::string>* stored = nullptr) {
  MemoryStream out;
  CodeCursor writer{&out, 0, 0};
  CompressionStates states;
  for (const std::string& w : words) {
    WordText text;
    std::strcpy(text, w.c_str());
    CompressWord(states, text);
    if (stored) stored->push_back(text);
    WritePackedWord(writer, text);
  }
  if (writer.bits_used) out.PutByte(writer.byte);
  return out.data;
}

std::vector<std::string> DecodeWords(const Bytes& stream, int count) {
  MemoryStream in(stream);
  CodeCursor reader{&in, 0, 0};
  reader.byte = static_cast<uint8_t>(in.GetByte());
  CompressionStates states;
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) {
    WordText word;
    EXPECT_EQ(ReadPackedWord(reader, word), PackedWord::kComplete);
    EXPECT_TRUE(ExpandWord(states, word));
    words.push_back(word);
  }
  return words;
}

TEST(LexiconCodec, WorkedExamplesEncodeByteForByte) {
  std::vector<std::string> stored;
  EXPECT_EQ(EncodeBucket({"CAB", "CABS", "CAT"}, &stored),
            (Bytes{0x08, 0x00, 0x5B, 0x70, 0x34, 0x9B, 0x70, 0x24, 0xDB}));
  EXPECT_EQ(stored, (std::vector<std::string>{"CAB", "#DS", "#CT"}));
  // The last byte holds the end code and two zero bits.
  EXPECT_EQ(EncodeBucket({"CATS"}), (Bytes{0x08, 0x04, 0xD2, 0x6C}));
}

TEST(LexiconCodec, WorkedExampleDecodes) {
  Bytes stream{0x08, 0x00, 0x5B, 0x70, 0x34, 0x9B, 0x70, 0x24, 0xDB};
  MemoryStream in(stream);
  CodeCursor reader{&in, 0, 0};
  reader.byte = static_cast<uint8_t>(in.GetByte());
  std::string codes;
  for (int i = 0; i < 12; ++i) {
    char c = GetCode(reader);
    codes += c ? c : '.';
  }
  EXPECT_EQ(codes, "CAB.#DS.#CT.");
  // The twelfth code ends exactly on the last byte; the read beyond it meets
  // the end of the stream.
  EXPECT_TRUE(AtEnd(reader));
  EXPECT_EQ(DecodeWords(stream, 3), (std::vector<std::string>{"CAB", "CABS", "CAT"}));
}

TEST(LexiconCodec, PutCodeFoldsCaseAndMapsSpecialCharacters) {
  struct Case {
    char c;
    uint8_t first_byte;  // the code shifted into the top six bits
  } cases[] = {{'b', 1 << 2}, {'B', 1 << 2}, {'z', 25 << 2}, {'[', 26 << 2},
               {0, 27 << 2},  {'#', 28 << 2}, {'\'', 29 << 2}};
  for (const Case& c : cases) {
    MemoryStream out;
    CodeCursor writer{&out, 0, 0};
    PutCode(writer, c.c);
    EXPECT_TRUE(out.data.empty()) << "a byte is written only when complete";
    EXPECT_EQ(writer.byte, c.first_byte) << int{c.c};
    EXPECT_EQ(writer.bits_used, 6);
  }
}

TEST(LexiconCodec, SeekCodePositionLandsMidByte) {
  Bytes file(kHeaderSize, 0);
  Bytes stream{0x08, 0x00, 0x5B, 0x70, 0x34, 0x9B, 0x70, 0x24, 0xDB};
  file.insert(file.end(), stream.begin(), stream.end());
  MemoryStream in(file);
  CodeCursor reader{&in, 0, 0};
  SeekCodePosition(reader, 5);
  EXPECT_EQ(reader.byte, 0x70);  // byte 5411
  EXPECT_EQ(reader.bits_used, 6);
  EXPECT_EQ(GetCode(reader), 'D');  // low 2 bits of 5411, top 4 bits of 5412
  EXPECT_EQ(reader.byte, 0x34);

  SeekCodePosition(reader, 8);
  EXPECT_EQ(GetCode(reader), '#');
  SeekCodePosition(reader, -1);
  EXPECT_TRUE(AtEnd(reader));
}

TEST(LexiconCodec, LongSharedPrefixIsStoredAsTwentySix) {
  // Neighbours sharing 29, 29 and 27 leading characters.
  std::string base(29, 'Q');
  std::vector<std::string> sorted = {base + "A", base + "B", base + "C", base.substr(0, 27) + "RR"};
  std::vector<std::string> stored;
  Bytes stream = EncodeBucket(sorted, &stored);
  for (std::size_t i = 1; i < stored.size(); ++i) {
    ASSERT_GE(stored[i].size(), 2u);
    EXPECT_EQ(stored[i][1], '[') << stored[i];
  }
  EXPECT_EQ(DecodeWords(stream, 4), sorted);
}

TEST(LexiconCodec, ApostropheAndBracketRoundTrip) {
  std::vector<std::string> words = {"CAN'T", "CANS", "CANT", "CA'"};
  std::sort(words.begin(), words.end());
  EXPECT_EQ(DecodeWords(EncodeBucket(words), 4), words);
}

TEST(LexiconCodec, ReaderRejectsFormsThatBreakTheRules) {
  // A code of 30 and above is never written.
  {
    MemoryStream in(Bytes{40 << 2, 0, 0, 0});
    CodeCursor reader{&in, 0, 0};
    reader.byte = static_cast<uint8_t>(in.GetByte());
    WordText word;
    EXPECT_EQ(ReadPackedWord(reader, word), PackedWord::kInvalid);
    EXPECT_STREQ(word, "");
  }
  // More than 30 codes before the end code: skipped up to its end, so the
  // word after it still reads.
  {
    Bytes stream = EncodeBucket({std::string(31, 'B')});
    Bytes next = EncodeBucket({"DOG"});
    // 32 codes = 24 bytes exactly, so the next word starts on a byte.
    ASSERT_EQ(stream.size(), 24u);
    stream.insert(stream.end(), next.begin(), next.end());
    MemoryStream in(stream);
    CodeCursor reader{&in, 0, 0};
    reader.byte = static_cast<uint8_t>(in.GetByte());
    WordText word;
    EXPECT_EQ(ReadPackedWord(reader, word), PackedWord::kInvalid);
    EXPECT_EQ(ReadPackedWord(reader, word), PackedWord::kComplete);
    EXPECT_STREQ(word, "DOG");
  }
  // Thirty codes are a valid word.
  EXPECT_EQ(DecodeWords(EncodeBucket({std::string(30, 'B')}), 1),
            (std::vector<std::string>{std::string(30, 'B')}));
}

TEST(LexiconCodec, StreamEndingInsideAWordIsTruncated) {
  Bytes stream = EncodeBucket({"CATS"});
  stream.pop_back();  // the byte with the end code
  MemoryStream in(stream);
  CodeCursor reader{&in, 0, 0};
  reader.byte = static_cast<uint8_t>(in.GetByte());
  WordText word;
  EXPECT_EQ(ReadPackedWord(reader, word), PackedWord::kTruncated);
  EXPECT_STREQ(word, "CATS");  // the reader stops after the code that met the end
}

TEST(LexiconCodec, ExpandWordRejectsMarkersBeyondItsState) {
  CompressionStates states;
  struct Step {
    const char* form;
    bool ok;
    const char* word;
  } steps[] = {
      {"CAB", true, "CAB"},  {"#DS", true, "CABS"}, {"#GX", false, ""},   // 6 > 4 characters
      {"#CT", false, ""},    // the rest of the bucket reads as absent
      {"DOG", true, "DOG"},  {"#", false, ""},      {"CAT", true, "CAT"},
      {"#DSS", true, "CATSS"},
  };
  for (const Step& s : steps) {
    WordText word;
    std::strcpy(word, s.form);
    EXPECT_EQ(ExpandWord(states, word), s.ok) << s.form;
    EXPECT_STREQ(word, s.word) << s.form;
  }
  // An expansion past 30 characters breaks the rules too.
  WordText full;
  std::strcpy(full, std::string(30, 'C').c_str());
  ASSERT_TRUE(ExpandWord(states, full));
  WordText longer;
  std::strcpy(longer, ("#[" + std::string(5, 'D')).c_str());
  EXPECT_FALSE(ExpandWord(states, longer));
}

TEST(LexiconCodec, NormalizeWord) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ABC123", "ABC"},
      {"can't", "CAN'T"},
      {"Don't", "DON'T"},
      {"I'm", ""},          // second character an apostrophe
      {"'tis", ""},
      {"A", ""},
      {"it", "IT"},
      {"x-ray", ""},        // one letter before the hyphen
      {"caf\xC3\xA9", "CAF"},
      {"hello, world", "HELLO"},
      {"", ""},
      {std::string(35, 'q'), std::string(30, 'Q')},
      {"ab'" + std::string(40, 'c'), "AB'" + std::string(27, 'C')},
  };
  for (const Case& c : cases) {
    std::vector<char> word(c.in.begin(), c.in.end());
    word.push_back(0);
    NormalizeWord(word.data());
    EXPECT_EQ(std::string(word.data()), c.out) << c.in;
  }
}

TEST(LexiconCodec, ReadWordListLine) {
  std::string text = "cat\nCOW\r\n\n\r\nDog";
  text += '\0';
  text += "emu";
  text += '\0';
  text += "x" + std::string(100, 'y') + "\nFOX";  // the last line without a line feed
  MemoryStream in(Bytes(text.begin(), text.end()));
  std::vector<std::string> lines;
  WordText line;
  while (!in.Eof()) {
    ReadWordListLine(in, line);
    lines.push_back(line);
  }
  std::string cut = "X" + std::string(78, 'Y');  // 79 characters kept
  EXPECT_EQ(lines, (std::vector<std::string>{"CAT", "COW", "DOG", "EMU", cut, "FOX"}));
}

TEST(LexiconCodec, ScoreSimilarity) {
  struct Case {
    const char* candidate;
    const char* word;
    int score;
  } cases[] = {
      {"HELLO", "HELO", 8},      // 5 pairs, 3 equal positions
      {"RECEIVE", "RECIEVE", 18},
      {"RELIEVE", "RECIEVE", 18},
      {"HELP", "HELO", 0},       // the endings differ
      {"AB", "AB", 4},           // both short: both end in "SS"
      {"ABC", "AB", 0},
      {"Helo", "HELO", 0},       // endings compare case-sensitively
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScoreSimilarity(c.candidate, c.word), c.score) << c.candidate << " " << c.word;
  }
}

TEST(LexiconCodec, BucketSteps) {
  struct Case {
    int f, s, next_f, next_s, prev_f, prev_s;
  } cases[] = {
      {0, 0, 0, 1, 0, 0},
      {0, 25, 1, 0, 0, 24},
      {1, 0, 1, 1, 0, 25},
      {25, 25, 25, 25, 25, 24},
  };
  for (const Case& c : cases) {
    int f = c.f, s = c.s;
    NextBucket(f, s);
    EXPECT_EQ(f * 26 + s, c.next_f * 26 + c.next_s) << c.f << "," << c.s;
    f = c.f, s = c.s;
    PreviousBucket(f, s);
    EXPECT_EQ(f * 26 + s, c.prev_f * 26 + c.prev_s) << c.f << "," << c.s;
  }
}

TEST(LexiconCodec, HeaderFieldsAndBucketCounts) {
  DictionaryHeader header;
  for (int i = 0; i < 26 * 26; ++i) header.SetBucketCumCount(i / 26, i % 26, i < 52 ? 0 : 3);
  header.SetBucketCumCount(0, 0, 0);
  header.SetBucketStart(25, 25, -2);
  // Little-endian at 4 x (26f + s) into each table.
  EXPECT_EQ(header.bytes()[2704 + 4 * 52], 3);
  EXPECT_EQ(header.bytes()[4 * 675 + 3], 0xFF);
  EXPECT_EQ(header.BucketStart(25, 25), -2);
  EXPECT_EQ(BucketWordCount(header, 2, 0), 3);
  EXPECT_EQ(BucketWordCount(header, 2, 1), 0);
  EXPECT_EQ(BucketWordCount(header, 1, 25), 0);
  header.SetBucketCumCount(0, 0, 7);
  EXPECT_EQ(BucketWordCount(header, 0, 0), 7);
  EXPECT_EQ(BucketWordCount(header, 0, 1), 0) << "a falling count is no count";
}

}  // namespace
}  // namespace lexicon
