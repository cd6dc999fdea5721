// The shipped main dictionary against the word list it was compiled from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lexicon.h"
#include "testing/test_machine.h"

namespace lexicon {
namespace {

std::string ReadHostFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The source list as a dictionary holds it: every line that is one whole
// word of three to 30 letters and apostrophes (the first two letters), its
// accented letters spelt in ASCII, upper-cased, sorted byte-wise, each once.
std::vector<std::string> ExpectedWords() {
  // The accented letters of the list (UTF-8), as the list spells them.
  const std::vector<std::pair<std::string, char>> accents = {
      {"\xC3\xA1", 'A'}, {"\xC3\xA2", 'A'}, {"\xC3\xA4", 'A'}, {"\xC3\xA5", 'A'}, {"\xC3\x85", 'A'},
      {"\xC3\xA7", 'C'}, {"\xC3\xA8", 'E'}, {"\xC3\xA9", 'E'}, {"\xC3\xAA", 'E'}, {"\xC3\xAD", 'I'},
      {"\xC3\xB1", 'N'}, {"\xC3\xB3", 'O'}, {"\xC3\xB4", 'O'}, {"\xC3\xB6", 'O'}, {"\xC3\xBB", 'U'},
      {"\xC3\xBC", 'U'},
  };
  std::ifstream in(SHIPPED_WORD_SOURCE, std::ios::binary);
  std::vector<std::string> words;
  std::string line;
  while (std::getline(in, line)) {
    std::string word;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        continue;
      }
      auto accent = std::find_if(accents.begin(), accents.end(),
                                 [&](const auto& a) { return line.compare(i, 2, a.first) == 0; });
      if (accent == accents.end()) {
        word.clear();
        break;
      }
      word += accent->second;
      ++i;
    }
    if (word.size() >= 3 && word.size() <= 30 && std::isalpha(static_cast<unsigned char>(word[0])) &&
        std::isalpha(static_cast<unsigned char>(word[1])))
      words.push_back(word);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

class ShippedDictionary : public ::testing::Test {
 protected:
  ShippedDictionary() : engine(m.dos()) {
    m.WriteFile("C:\\WORDSCAN.DIC", ReadHostFile(SHIPPED_DICTIONARY));
    SetName(engine.dictionary_name, "C:\\WORDSCAN.DIC");
    SetName(engine.word_list_name, "");
  }
  ~ShippedDictionary() override { CloseDictionary(engine); }

  pctest::TestMachine m;
  DictionaryEngine engine;
};

TEST_F(ShippedDictionary, ExportEqualsTheNormalisedSourceList) {
  std::vector<std::string> expected = ExpectedWords();
  ASSERT_GT(expected.size(), 50000u) << "the source word list is missing or short";
  std::string lines;
  for (const std::string& w : expected) lines += w + "\r\n";

  ASSERT_EQ(ExportDictionary(engine, "C:\\EXPORT.TXT"), 0);
  std::string exported = m.ReadFile("C:\\EXPORT.TXT");
  EXPECT_EQ(exported.size(), lines.size());
  EXPECT_TRUE(exported == lines) << "export differs from the normalised source list";

  ASSERT_TRUE(OpenDictionary(engine));
  EXPECT_EQ(DictionaryWordCount(engine), static_cast<int32_t>(expected.size()));

  // Words with letters beyond ASCII are spelt with their ASCII letters; the
  // pieces before such a letter are no words.
  for (const char* word : {"CAFE", "CLICHE", "FIANCE", "ENTREE", "MATINEE", "APPLIQUE", "DURER"}) {
    EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), std::string(word))) << word;
    WordText text;
    std::strcpy(text, word);
    EXPECT_EQ(LookupWord(engine, text), 0) << word;
  }
  for (const char* piece : {"CAF", "CLICH", "FIANC", "ENTR", "MATIN", "APPLIQU", "BOGOT", "ASUNCI"}) {
    WordText text;
    std::strcpy(text, piece);
    EXPECT_EQ(LookupWord(engine, text), 1) << piece;
  }
}

TEST_F(ShippedDictionary, LooksWordsUpAndSuggests) {
  std::vector<std::string> expected = ExpectedWords();
  ASSERT_TRUE(OpenDictionary(engine));
  for (std::size_t i = 0; i < expected.size(); i += 61) {
    WordText word;
    std::strcpy(word, expected[i].c_str());
    EXPECT_EQ(LookupWord(engine, word), 0) << expected[i];
    // The same word with a letter that no word continues with is unknown.
    std::string altered = expected[i] + "QXJ";
    if (!std::binary_search(expected.begin(), expected.end(), altered)) {
      std::strcpy(word, altered.c_str());
      EXPECT_EQ(LookupWord(engine, word), 1) << altered;
    }
  }
  // Every suggestion is a word of the bucket, with its own score, best first.
  WordText misspelt = "recieve";
  ASSERT_EQ(LookupWord(engine, misspelt), 1);
  CollectSuggestions(engine, misspelt);
  int filled = 0;
  for (; filled < kSuggestionCount && engine.SuggestionSlots[filled][0]; ++filled) {
    const char* slot = engine.SuggestionSlots[filled];
    EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), std::string(slot))) << slot;
    EXPECT_EQ(std::strncmp(slot, "RE", 2), 0) << slot;
    EXPECT_EQ(engine.SuggestionScores[filled], ScoreSimilarity(slot, "RECIEVE")) << slot;
    EXPECT_GT(engine.SuggestionScores[filled], 0);
    if (filled > 0) {
      EXPECT_GE(engine.SuggestionScores[filled - 1], engine.SuggestionScores[filled]);
    }
  }
  EXPECT_GT(filled, 1);
}

// The lookup from the dictionary's copy in memory answers what reading the
// bucket from the file word by word answers: for every word of the shipped
// dictionary (sound, so the reading finds exactly its words) and for near
// misses of them (a letter dropped, doubled, changed or added, two swapped),
// and, side by side with the reading from the file, for thousands of both.
// Suggestions from the copy are those from the file, slot by slot.
TEST_F(ShippedDictionary, LookupFromMemoryAnswersAsTheFile) {
  std::vector<std::string> expected = ExpectedWords();
  ASSERT_GT(expected.size(), 50000u);
  ASSERT_EQ(CheckDictionary(engine), 0) << "the shipped dictionary is sound";
  DictionaryEngine file(m.dos());  // never looks up through the copy
  SetName(file.dictionary_name, "C:\\WORDSCAN.DIC");
  SetName(file.word_list_name, "");
  ASSERT_TRUE(OpenDictionary(engine));
  ASSERT_TRUE(OpenDictionary(file));

  int compared = 0;
  auto check = [&](const std::string& given, bool from_file) {
    WordText fast = {};
    std::strncpy(fast, given.c_str(), sizeof fast - 1);
    int verdict = LookupWord(engine, fast);
    // A word that normalises to two characters or fewer is never unknown.
    bool listed = std::strlen(fast) <= 2 || std::binary_search(expected.begin(), expected.end(), std::string(fast));
    EXPECT_EQ(verdict, listed ? 0 : 1) << given;
    if (from_file) {
      WordText slow = {};
      std::strncpy(slow, given.c_str(), sizeof slow - 1);
      EXPECT_EQ(LookupWordInFile(file, slow), verdict) << given;
      EXPECT_STREQ(fast, slow) << given;
      ++compared;
    }
    return verdict;
  };
  int known = 0, misses = 0, unknown = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& w = expected[i];
    known += check(w, i % 25 == 0) == 0;
    if (i % 20 != 0 || w.size() < 4) continue;
    std::size_t at = 2 + i % (w.size() - 2);
    std::string variants[] = {w.substr(0, at) + w.substr(at + 1), w.substr(0, at) + w[at] + w.substr(at),
                              w.substr(0, at) + 'Q' + w.substr(at + 1), w + "E", w.substr(0, w.size() - 1),
                              w.substr(0, at - 1) + w[at] + w[at - 1] + w.substr(at + 1)};
    for (const std::string& v : variants) {
      unknown += check(v, misses % 4 == 0);
      ++misses;
    }
  }
  EXPECT_EQ(known, static_cast<int>(expected.size()));
  EXPECT_GT(misses, 20000);
  EXPECT_GT(unknown, misses / 2) << "near misses are mostly no words";
  EXPECT_GT(compared, 9000);

  for (std::size_t i = 7; i < expected.size(); i += 400) {
    std::string miss = expected[i] + "X";
    WordText a = {}, b = {};
    std::strncpy(a, miss.c_str(), sizeof a - 1);
    std::strncpy(b, miss.c_str(), sizeof b - 1);
    CollectSuggestions(engine, a);
    CollectSuggestions(file, b);
    ASSERT_EQ(std::memcmp(engine.SuggestionSlots, file.SuggestionSlots, sizeof engine.SuggestionSlots), 0) << miss;
    ASSERT_EQ(std::memcmp(engine.SuggestionScores, file.SuggestionScores, sizeof engine.SuggestionScores), 0)
        << miss;
  }
  CloseDictionary(file);
}

}  // namespace
}  // namespace lexicon
