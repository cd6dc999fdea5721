// The shipped main dictionary against the word list it was compiled from.
#include <gtest/gtest.h>

#include <algorithm>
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

// The source list as a dictionary holds it: every line normalised, the words
// of three characters or more, sorted byte-wise, each once.
std::vector<std::string> ExpectedWords() {
  std::ifstream in(SHIPPED_WORD_SOURCE, std::ios::binary);
  std::vector<std::string> words;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    NormalizeWord(text.data());
    if (std::strlen(text.data()) > 2) words.emplace_back(text.data());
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

}  // namespace
}  // namespace lexicon
