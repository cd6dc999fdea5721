// Opening the main dictionary, lookup (with the word list after it) and
// suggestions, on files of a test machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lexicon.h"
#include "testing/test_machine.h"

namespace lexicon {
namespace {

// The three-word example: CAB, CABS, CAT in bucket (2, 0).
std::string ExampleDictionary() {
  DictionaryHeader header;
  for (int i = 2 * 26; i < 26 * 26; ++i) header.SetBucketCumCount(i / 26, i % 26, 3);
  std::string bytes(header.bytes(), header.bytes() + kHeaderSize);
  return bytes + std::string("\x08\x00\x5B\x70\x34\x9B\x70\x24\xDB", 9);
}

// A dictionary file written word by word, bucket by bucket, the compiler's way.
std::string DictionaryOf(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  DictionaryHeader header;
  std::string stream;
  int bits = 0;
  uint8_t pending = 0;
  auto put = [&](int code) {
    for (int b = 5; b >= 0; --b) {
      pending = static_cast<uint8_t>(pending << 1 | (code >> b & 1));
      if (++bits == 8) stream += static_cast<char>(pending), bits = 0, pending = 0;
    }
  };
  int32_t position = 0;
  std::string previous;
  int bucket = -1;
  for (const std::string& w : words) {
    int b = (w[0] - 'A') * 26 + (w[1] - 'A');
    header.SetBucketCumCount(b / 26, b % 26, header.BucketCumCount(b / 26, b % 26) + 1);
    std::string form = w;
    if (b != bucket) {
      header.SetBucketStart(b / 26, b % 26, position);
      bucket = b;
    } else {
      std::size_t n = 0;
      while (n < previous.size() && n < w.size() && previous[n] == w[n]) ++n;
      n = std::min<std::size_t>(n, 26);
      form = "#" + std::string(1, static_cast<char>('A' + n)) + w.substr(n);
    }
    previous = w;
    for (char c : form) put(c == '#' ? 28 : c == '\'' ? 29 : c - 'A');
    put(27);
    position += static_cast<int32_t>(form.size()) + 1;
  }
  if (bits) stream += static_cast<char>(pending << (8 - bits));
  for (int i = 1; i < 26 * 26; ++i) {
    header.SetBucketCumCount(i / 26, i % 26,
                             header.BucketCumCount(i / 26, i % 26) + header.BucketCumCount((i - 1) / 26, (i - 1) % 26));
  }
  return std::string(header.bytes(), header.bytes() + kHeaderSize) + stream;
}

class LexiconLookup : public ::testing::Test {
 protected:
  LexiconLookup() : engine(m.dos()) {
    SetName(engine.dictionary_name, "C:\\MAIN.DIC");
    SetName(engine.word_list_name, "C:\\WORDS.USE");
  }
  ~LexiconLookup() override { CloseDictionary(engine); }

  // Looks a word up; answers the verdict and what the caller's buffer holds.
  std::pair<int, std::string> Lookup(const std::string& word) {
    WordText text = {};
    std::strncpy(text, word.c_str(), sizeof text - 1);
    int verdict = LookupWord(engine, text);
    return {verdict, text};
  }

  pctest::TestMachine m;
  DictionaryEngine engine;
};

TEST_F(LexiconLookup, MissingDictionaryBecomesAnEmptyOne) {
  ASSERT_TRUE(OpenDictionary(engine));
  EXPECT_EQ(m.ReadFile("C:\\MAIN.DIC"), std::string(kHeaderSize, '\0'));
  EXPECT_EQ(DictionaryWordCount(engine), 0);
  EXPECT_EQ(Lookup("cab").first, 1);
  EXPECT_EQ(Lookup("zebra").first, 1);
}

TEST_F(LexiconLookup, DictionaryThatCannotBeCreatedStaysClosed) {
  SetName(engine.dictionary_name, "C:\\NODIR\\MAIN.DIC");
  EXPECT_FALSE(OpenDictionary(engine));
  EXPECT_FALSE(m.Exists("C:\\NODIR"));
  EXPECT_EQ(Lookup("cab").first, 1);  // nothing to find, and no crash
}

TEST_F(LexiconLookup, ExampleDictionary) {
  m.WriteFile("C:\\MAIN.DIC", ExampleDictionary());
  ASSERT_TRUE(OpenDictionary(engine));
  EXPECT_EQ(DictionaryWordCount(engine), 3);
  struct Case {
    const char* word;
    int verdict;
    const char* last_read;  // the last word the lookup decoded
  } cases[] = {
      {"CAB", 0, "CAB"},
      {"cabs", 0, "CABS"},  // second word of the bucket
      {"CAT", 0, "CAT"},
      {"CAA", 1, "CAB"},    // stops after the first word
      {"CAZ", 1, "CAT"},    // reads all three
      {"CABBAGE", 1, "CABS"},
      {"DOG", 1, ""},       // empty bucket: nothing read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lookup(c.word).first, c.verdict) << c.word;
    // Reading the bucket from the file stops at the first word after it.
    WordText text = {};
    std::strncpy(text, c.word, sizeof text - 1);
    EXPECT_EQ(LookupWordInFile(engine, text), c.verdict) << c.word;
    EXPECT_STREQ(engine.states.expansion, c.last_read) << c.word;
  }
}

TEST_F(LexiconLookup, ShortWordsAreNeverUnknownAndTheBufferIsNormalised) {
  // Without any dictionary at all: these never reach it.
  struct Case {
    std::string word;
    int verdict;
    std::string after;
  } cases[] = {
      {"A", 0, ""},
      {"IT", 0, "IT"},
      {"I'm", 0, ""},
      {"123", 0, ""},
      {"ABC123", 1, "ABC"},
      {"can't", 1, "CAN'T"},
      {std::string(35, 'x'), 1, std::string(30, 'X')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lookup(c.word), std::make_pair(c.verdict, c.after)) << c.word;
  }
  EXPECT_FALSE(m.Exists("C:\\MAIN.DIC")) << "lookup never opens the dictionary itself";
}

TEST_F(LexiconLookup, WordListAfterTheDictionary) {
  m.WriteFile("C:\\MAIN.DIC", ExampleDictionary());
  // Sorted lines; CUB after DOG is out of order and never reached; the
  // last line has no line feed.
  m.WriteFile("C:\\WORDS.USE", "CAT\ncow\r\nDOG\nCUB\nEMU");
  ASSERT_TRUE(OpenDictionary(engine));
  struct Case {
    const char* word;
    int verdict;
  } cases[] = {{"cow", 0}, {"DOG", 0}, {"EMU", 0}, {"CAT", 0}, {"CUB", 1}, {"ZEBU", 1}, {"AAA", 1}};
  for (const Case& c : cases) EXPECT_EQ(Lookup(c.word).first, c.verdict) << c.word;

  SetName(engine.word_list_name, "");  // as the spell checker runs it
  EXPECT_EQ(Lookup("cow").first, 1);
  EXPECT_EQ(Lookup("cabs").first, 0);
}

TEST_F(LexiconLookup, BrokenDictionariesReadAsMissingWords) {
  std::string example = ExampleDictionary();
  std::string far_start = example;
  far_start[4 * (2 * 26)] = '\x7F';  // bucket (2, 0) starts beyond the end
  std::string negative_start = example;
  negative_start.replace(4 * (2 * 26), 4, "\xF0\xFF\xFF\xFF");
  std::string unused_codes = example.substr(0, kHeaderSize) + "\xFF\xFF\xFF\xFF";
  std::string long_form = example.substr(0, kHeaderSize) + std::string(40, '\x04');  // B B B ...
  std::string huge_count = example;
  huge_count.replace(2704 + 4 * (2 * 26), 4, "\xFF\xFF\xFF\x7F");
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"empty file", ""},
      {"shorter than its header", example.substr(0, 100)},
      {"header only", example.substr(0, kHeaderSize)},
      {"start beyond the end", far_start},
      {"negative start", negative_start},
      {"codes 30 to 63", unused_codes},
      {"form longer than 30 codes", long_form},
  };
  for (const Case& c : cases) {
    m.WriteFile("C:\\MAIN.DIC", c.file);
    ASSERT_TRUE(OpenDictionary(engine)) << c.name;
    EXPECT_EQ(Lookup("CABS").first, 1) << c.name;
    WordText word = "CABX";
    CollectSuggestions(engine, word);
    EXPECT_STREQ(engine.SuggestionSlots[0], "") << c.name;
    CloseDictionary(engine);
  }
  // A count beyond the words still finds the words that are there.
  m.WriteFile("C:\\MAIN.DIC", huge_count);
  ASSERT_TRUE(OpenDictionary(engine));
  EXPECT_EQ(Lookup("CAT").first, 0);
  EXPECT_EQ(Lookup("CAV").first, 1);
}

// Whatever a file holds, the lookup from its copy in memory answers what
// reading the bucket from the file answers: sound dictionaries and ones with
// bytes of the header or the stream changed at random (buckets that start
// elsewhere, hold words of other buckets or out of order, end early).
TEST_F(LexiconLookup, LookupFromMemoryAnswersAsTheFileWhateverItHolds) {
  const std::vector<std::string> words = {"CAB", "CABS", "CAT", "CATS", "CAW", "COB", "COBS", "COD", "DOG",
                                          "DOGS", "DOT", "DOVE", "EMU", "EMUS", "ERA", "ERAS", "ABBA", "ABLE"};
  std::vector<std::string> asked = words;
  for (const char* w : {"CAA", "CAZ", "CABX", "DOA", "DOZ", "EMZ", "ABA", "ZZZ", "COC", "DOVES"}) asked.push_back(w);
  const std::string sound = DictionaryOf(words);
  std::mt19937 random(7);
  DictionaryEngine file(m.dos());
  SetName(file.dictionary_name, "C:\\MAIN.DIC");
  SetName(file.word_list_name, "");
  SetName(engine.word_list_name, "");
  int differing_files = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = sound;
    int changes = round == 0 ? 0 : 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < changes; ++k) {
      bool header = random() % 2 == 0;
      std::size_t at = header ? 4 * (2 * 26 + random() % (4 * 26)) + (random() % 2 ? 2704 : 0)
                              : kHeaderSize + random() % (bytes.size() - kHeaderSize);
      bytes[at] = static_cast<char>(random() % 2 ? random() % 256 : static_cast<unsigned char>(bytes[at]) ^ (1 << (random() % 8)));
    }
    if (random() % 10 == 0) bytes.resize(kHeaderSize + random() % (sound.size() - kHeaderSize));
    differing_files += bytes != sound;
    m.WriteFile("C:\\MAIN.DIC", bytes);
    ASSERT_TRUE(OpenDictionary(engine));
    ASSERT_TRUE(OpenDictionary(file));
    for (const std::string& w : asked) {
      WordText fast = {}, slow = {};
      std::strcpy(fast, w.c_str());
      std::strcpy(slow, w.c_str());
      ASSERT_EQ(LookupWord(engine, fast), LookupWordInFile(file, slow)) << w << " in round " << round;
    }
    CloseDictionary(engine);
    CloseDictionary(file);
  }
  EXPECT_GT(differing_files, 250);
}

TEST_F(LexiconLookup, MarkerBeyondTheStateHidesTheRestOfTheBucket) {
  // CAB, then a form claiming 6 shared characters, then #CT (CAT).
  std::string file = DictionaryOf({"CAB", "CABS", "CAT"});
  ASSERT_EQ(file, ExampleDictionary());
  // Turn the second form #DS into #GS: code 5 (3) spans the low 2 bits of
  // byte 3 and the top 4 bits of byte 4; 6 keeps the first and needs 0110.
  std::string bad = file;
  bad[kHeaderSize + 4] = '\x64';
  m.WriteFile("C:\\MAIN.DIC", bad);
  ASSERT_TRUE(OpenDictionary(engine));
  EXPECT_EQ(Lookup("CAB").first, 0);
  EXPECT_EQ(Lookup("CABS").first, 1);
  EXPECT_EQ(Lookup("CAT").first, 1);
}

class LexiconSuggest : public LexiconLookup {
 protected:
  void Open(const std::vector<std::string>& words) {
    m.WriteFile("C:\\MAIN.DIC", DictionaryOf(words));
    ASSERT_TRUE(OpenDictionary(engine));
  }
  // The filled slots as "WORD score" lines; checks the slots after them are empty.
  std::vector<std::string> Collect(const std::string& word) {
    WordText text = {};
    std::strncpy(text, word.c_str(), sizeof text - 1);
    CollectSuggestions(engine, text);
    std::vector<std::string> filled;
    int k = 0;
    for (; k < kSuggestionCount && engine.SuggestionSlots[k][0]; ++k) {
      filled.push_back(std::string(engine.SuggestionSlots[k]) + " " + std::to_string(engine.SuggestionScores[k]));
    }
    for (; k < kSuggestionCount; ++k) {
      EXPECT_STREQ(engine.SuggestionSlots[k], "");
      EXPECT_EQ(engine.SuggestionScores[k], 0);
    }
    return filled;
  }
};

TEST_F(LexiconSuggest, BestFirstAndEqualScoresInBucketOrder) {
  Open({"RECEIVE", "RELIEVE", "RECEIPT", "REVIEW", "RECIPE", "DOG"});
  EXPECT_EQ(Collect("recieve"), (std::vector<std::string>{"RECEIVE 18", "RELIEVE 18"}));
}

TEST_F(LexiconSuggest, AWordTakesTheFirstLowerSlotAndDropsItsWord) {
  // Scores 8, 6, 7, 9, 7 in stored order against BAKER.
  std::vector<std::string> bucket = {"BAAAER", "BAER", "BAESER", "BAKAER", "BANAER"};
  std::vector<int> scores;
  for (const std::string& w : bucket) scores.push_back(ScoreSimilarity(w.c_str(), "BAKER"));
  ASSERT_EQ(scores, (std::vector<int>{8, 6, 7, 9, 7}));
  Open(bucket);
  EXPECT_EQ(Collect("BAKER"), (std::vector<std::string>{"BAKAER 9", "BAESER 7", "BANAER 7"}));
}

TEST_F(LexiconSuggest, KeepsAtMostFiftyInNonIncreasingOrder) {
  // Sixty words of one score against MAER: the first fifty in bucket order.
  const std::string others = "BCDFGHIJKLNOPSTUVWXYZ";
  std::vector<std::string> bucket;
  for (std::size_t i = 0; i < 60; ++i) {
    bucket.push_back(std::string("MA") + others[i / others.size()] + others[i % others.size()] + "ER");
  }
  std::sort(bucket.begin(), bucket.end());
  Open(bucket);
  std::vector<std::string> filled = Collect("MAER");
  ASSERT_EQ(filled.size(), 50u);
  for (int k = 0; k < kSuggestionCount; ++k) EXPECT_EQ(filled[k], bucket[k] + " 6");

  // Mixed scores: still at most fifty, never increasing, all above zero.
  bucket.clear();
  for (int i = 0; i < 70; ++i) {
    bucket.push_back(std::string("MA") + static_cast<char>('Z' - i / 26) + static_cast<char>('A' + i % 26) +
                     std::string(i % 5, 'T') + "ER");
  }
  CloseDictionary(engine);
  Open(bucket);
  filled = Collect("MATTER");
  EXPECT_GT(filled.size(), 10u);
  EXPECT_LE(filled.size(), 50u);
  for (std::size_t k = 0; k < filled.size(); ++k) {
    EXPECT_GE(engine.SuggestionScores[k], 1);
    if (k > 0) {
      EXPECT_GE(engine.SuggestionScores[k - 1], engine.SuggestionScores[k]);
    }
  }
}

TEST_F(LexiconSuggest, EachCollectionStartsAfresh) {
  Open({"HEALO", "HELLO", "HELP", "HELM"});
  // HEALO (6) is replaced by HELLO (8), not moved down.
  EXPECT_EQ(Collect("HELO"), (std::vector<std::string>{"HELLO 8"}));
  EXPECT_EQ(Collect("HELN"), (std::vector<std::string>{}));  // no word ends in LN
  EXPECT_EQ(Collect("help"), (std::vector<std::string>{"HELP 8"}));
  EXPECT_EQ(Collect("DOGS"), (std::vector<std::string>{}));  // empty bucket
}

TEST_F(LexiconSuggest, ShortWordLeavesTheSlotsAlone) {
  Open({"HELLO"});
  std::strcpy(engine.SuggestionSlots[0], "KEPT");
  engine.SuggestionScores[0] = 3;
  WordText word = "he";
  CollectSuggestions(engine, word);
  EXPECT_STREQ(engine.SuggestionSlots[0], "KEPT");
  EXPECT_EQ(engine.SuggestionScores[0], 3);
}

TEST_F(LexiconSuggest, ThirtyLetterWordFitsItsSlotWithRoomForASuffix) {
  std::string longest = "AB" + std::string(26, 'C') + "DE";
  ASSERT_EQ(longest.size(), 30u);
  Open({longest, "ABXDE"});
  int score = ScoreSimilarity(longest.c_str(), "ABCDE");
  EXPECT_EQ(Collect("ABCDE"), (std::vector<std::string>{longest + " " + std::to_string(score), "ABXDE 8"}));
  EXPECT_STREQ(engine.SuggestionSlots[1], "ABXDE") << "the long word stays in its own slot";
  // The two-character suffix the check run appends still fits.
  static_assert(kSuggestionSlotSize >= kMaxWordLength + 2 + 1);
}

}  // namespace
}  // namespace lexicon
