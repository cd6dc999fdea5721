// The compiler, the word-list insertion and the export, on files of a test
// machine.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lexicon.h"
#include "testing/test_machine.h"

namespace lexicon {
namespace {

std::string HeaderWithBucket20Of(int count) {
  DictionaryHeader header;
  for (int i = 2 * 26; i < 26 * 26; ++i) header.SetBucketCumCount(i / 26, i % 26, count);
  return std::string(header.bytes(), header.bytes() + kHeaderSize);
}

class LexiconCompile : public ::testing::Test {
 protected:
  LexiconCompile() : engine(m.dos()) {
    SetName(engine.dictionary_name, "C:\\DICT\\MAIN.DIC");
    SetName(engine.word_list_name, "C:\\DICT\\WORDS.USE");
    m.MakeDir("C:\\DICT");
  }
  ~LexiconCompile() override { CloseDictionary(engine); }

  // Compiles a list into the current dictionary; answers the export lines.
  std::string CompileList(const std::string& list) {
    m.WriteFile("C:\\DICT\\WORDS.USE", list);
    EXPECT_EQ(CompileDictionary(engine), 0);
    EXPECT_FALSE(m.Exists("C:\\DICT\\WORDS.USE")) << "the list is merged and deleted";
    return Export();
  }
  std::string Export() {
    EXPECT_EQ(ExportDictionary(engine, "C:\\OUT.TXT"), 0);
    return m.ReadFile("C:\\OUT.TXT");
  }
  // Files of C:\DICT other than the dictionary and the list.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    dos::FindData found;
    for (dos::u16 e = m.dos().FindFirst("C:\\DICT\\*.*", 0, &found); e == 0; e = m.dos().FindNext(&found)) {
      std::string name = found.name;
      if (name != "MAIN.DIC" && name != "WORDS.USE") names.push_back(name);
    }
    return names;
  }

  pctest::TestMachine m;
  DictionaryEngine engine;
};

TEST_F(LexiconCompile, WorkedExamplesFromNoDictionary) {
  m.WriteFile("C:\\DICT\\WORDS.USE", "CAB\nCABS\nCAT\n");
  ASSERT_EQ(CompileDictionary(engine), 0);
  EXPECT_EQ(m.ReadFile("C:\\DICT\\MAIN.DIC"),
            HeaderWithBucket20Of(3) + std::string("\x08\x00\x5B\x70\x34\x9B\x70\x24\xDB", 9));
  EXPECT_FALSE(m.Exists("C:\\DICT\\WORDS.USE"));
  EXPECT_EQ(engine.header.BucketCumCount(25, 25), 3) << "the header of the new dictionary stays in memory";
  EXPECT_TRUE(Leftovers().empty());

  m.dos().Delete("C:\\DICT\\MAIN.DIC");
  m.WriteFile("C:\\DICT\\WORDS.USE", "CATS\n");
  ASSERT_EQ(CompileDictionary(engine), 0);
  EXPECT_EQ(m.ReadFile("C:\\DICT\\MAIN.DIC"), HeaderWithBucket20Of(1) + std::string("\x08\x04\xD2\x6C", 4));
}

TEST_F(LexiconCompile, ExportAndCount) {
  EXPECT_EQ(CompileList("CAB\nCABS\nCAT\n"), "CAB\r\nCABS\r\nCAT\r\n");
  ASSERT_TRUE(OpenDictionary(engine));
  EXPECT_EQ(DictionaryWordCount(engine), 3);
  CloseDictionary(engine);
  // An empty dictionary exports nothing (and a missing one is made empty).
  m.dos().Delete("C:\\DICT\\MAIN.DIC");
  EXPECT_EQ(Export(), "");
  EXPECT_EQ(m.ReadFile("C:\\DICT\\MAIN.DIC"), std::string(kHeaderSize, '\0'));
}

TEST_F(LexiconCompile, ListLinesAreNormalisedFilteredAndOrdered) {
  struct Case {
    const char* name;
    std::string list;
    std::string exported;
  } cases[] = {
      {"too short and no leading letters", "AN\nA1B\n12\nDon't\nIT'S\n", "DON'T\r\nIT'S\r\n"},
      {"out of order", "DOG\nCAT\n", "DOG\r\n"},
      {"duplicates and case", "cat\nCAT\nCat\n", "CAT\r\n"},
      {"CR LF, blank lines, no last line feed", "CAT\r\n\r\n\nCOW\r\nEMU", "CAT\r\nCOW\r\nEMU\r\n"},
      {"cut to 30", std::string(35, 'Q') + "\n", std::string(30, 'Q') + "\r\n"},
      {"long shared prefixes", std::string(29, 'P') + "A\n" + std::string(29, 'P') + "B\n" + std::string(27, 'P') + "Q\n",
       std::string(29, 'P') + "A\r\n" + std::string(29, 'P') + "B\r\n" + std::string(27, 'P') + "Q\r\n"},
  };
  for (const Case& c : cases) {
    m.dos().Delete("C:\\DICT\\MAIN.DIC");
    EXPECT_EQ(CompileList(c.list), c.exported) << c.name;
  }
}

TEST_F(LexiconCompile, MergesIntoTheOldDictionary) {
  CompileList("BEE\nCAT\nDOG\nEMU\n");
  // CAT in both inputs appears once; ANT sorts before, ZEBU after the old
  // words, and the old words after the list's last word stay.
  EXPECT_EQ(CompileList("ANT\nCAT\nCOW\n"), "ANT\r\nBEE\r\nCAT\r\nCOW\r\nDOG\r\nEMU\r\n");
  EXPECT_EQ(CompileList("ZEBU\n"), "ANT\r\nBEE\r\nCAT\r\nCOW\r\nDOG\r\nEMU\r\nZEBU\r\n");
  // An empty list recompiles the dictionary unchanged.
  std::string before = m.ReadFile("C:\\DICT\\MAIN.DIC");
  CompileList("");
  EXPECT_EQ(m.ReadFile("C:\\DICT\\MAIN.DIC"), before);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(LexiconCompile, BucketStartsAndCountsOverManyBuckets) {
  CompileList("AARDVARK\nABACUS\nABBEY\nZEBRA\nZOO\n");
  ASSERT_TRUE(OpenDictionary(engine));
  EXPECT_EQ(DictionaryWordCount(engine), 5);
  const DictionaryHeader& h = engine.header;
  EXPECT_EQ(h.BucketStart(0, 0), 0);
  EXPECT_EQ(h.BucketStart(0, 1), 9);            // AARDVARK and its end code
  EXPECT_EQ(h.BucketStart(25, 4), 9 + 7 + 6);   // ABACUS, then #CBEY
  EXPECT_EQ(h.BucketStart(25, 14), 9 + 7 + 6 + 6);
  EXPECT_EQ(h.BucketCumCount(0, 0), 1);
  EXPECT_EQ(h.BucketCumCount(0, 1), 3);
  EXPECT_EQ(h.BucketCumCount(25, 3), 3);
  EXPECT_EQ(h.BucketCumCount(25, 4), 4);
  EXPECT_EQ(h.BucketCumCount(25, 25), 5);
  for (const char* word : {"AARDVARK", "ABBEY", "ZOO", "ZEBRA"}) {
    WordText text;
    std::strcpy(text, word);
    EXPECT_EQ(LookupWord(engine, text), 0) << word;
  }
}

TEST_F(LexiconCompile, FailuresLeaveTheOldFilesAlone) {
  CompileList("CAB\nCABS\nCAT\n");
  std::string old = m.ReadFile("C:\\DICT\\MAIN.DIC");

  // No word list: nothing happens.
  EngineFailure failure;
  EXPECT_EQ(CompileDictionary(engine, &failure), -1);
  EXPECT_EQ(failure.step, EngineFailure::kOpenWordList);
  EXPECT_EQ(m.ReadFile("C:\\DICT\\MAIN.DIC"), old);

  // A read-only dictionary cannot be replaced: that is found out before
  // anything is written, and no temporary file is left.
  m.WriteFile("C:\\DICT\\WORDS.USE", "DOG\n");
  ASSERT_EQ(m.dos().SetAttributes("C:\\DICT\\MAIN.DIC", dos::kAttrReadOnly), 0);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(CompileDictionary(engine, &failure), -1);
    EXPECT_EQ(failure.step, EngineFailure::kReplace);
    EXPECT_EQ(failure.error, dos::kErrAccessDenied);
    EXPECT_EQ(m.ReadFile("C:\\DICT\\MAIN.DIC"), old);
    EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), "DOG\n");
    EXPECT_TRUE(Leftovers().empty());
  }

  // A rename that fails at the end (another station has the dictionary
  // open) gives the old file its name back and removes the new one.
  ASSERT_EQ(m.dos().SetAttributes("C:\\DICT\\MAIN.DIC", 0), 0);
  {
    pctest::TestMachine other(pctest::TestMachine::SameDisk(m));
    dos::u16 held = 0;
    ASSERT_EQ(other.dos().Open("C:\\DICT\\MAIN.DIC", dos::kOpenRead | dos::kShareDenyNone, &held), 0);
    EXPECT_EQ(CompileDictionary(engine, &failure), -1);
    EXPECT_EQ(failure.step, EngineFailure::kReplace);
    other.dos().Close(held);
  }
  EXPECT_EQ(m.ReadFile("C:\\DICT\\MAIN.DIC"), old);
  EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), "DOG\n");
  EXPECT_TRUE(Leftovers().empty());

  EXPECT_EQ(CompileList("DOG\nEMU\n"), "CAB\r\nCABS\r\nCAT\r\nDOG\r\nEMU\r\n");
  EXPECT_TRUE(Leftovers().empty());
}

// A dictionary that is there but cannot be read, or an input whose read
// fails, must not be replaced by a dictionary of the words that were read.
TEST_F(LexiconCompile, UnreadableInputsChangeNothing) {
  CompileList("CAB\nCABS\nCAT\n");
  const std::string old = m.ReadFile("C:\\DICT\\MAIN.DIC");
  struct Case {
    const char* name;
    const char* held;  // the file another station holds, or a directory in its place
    bool open_for_writing;
    bool lock_first_byte;
    EngineFailure::Step step;
  } cases[] = {
      {"dictionary open for writing elsewhere", "C:\\DICT\\MAIN.DIC", true, false,
       EngineFailure::kOpenDictionary},
      {"dictionary read fails", "C:\\DICT\\MAIN.DIC", false, true, EngineFailure::kReadDictionary},
      {"word list read fails", "C:\\DICT\\WORDS.USE", false, true, EngineFailure::kReadWordList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.WriteFile("C:\\DICT\\WORDS.USE", "DOG\n");
    pctest::TestMachine other(pctest::TestMachine::SameDisk(m));
    dos::u16 held = 0;
    ASSERT_EQ(other.dos().Open(c.held, (c.open_for_writing ? dos::kOpenReadWrite : dos::kOpenRead) |
                                           dos::kShareDenyNone,
                               &held),
              0);
    if (c.lock_first_byte) {
      ASSERT_EQ(other.dos().Lock(held, 0, 1), 0);
    }
    EngineFailure failure;
    EXPECT_EQ(CompileDictionary(engine, &failure), -1);
    EXPECT_EQ(failure.step, c.step);
    other.dos().Close(held);
    EXPECT_EQ(m.ReadFile("C:\\DICT\\MAIN.DIC"), old);
    EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), "DOG\n");
    EXPECT_TRUE(Leftovers().empty());
  }

  // A directory where the dictionary should be is neither read nor moved.
  m.dos().Delete("C:\\DICT\\MAIN.DIC");
  m.MakeDir("C:\\DICT\\MAIN.DIC");
  EngineFailure failure;
  EXPECT_EQ(CompileDictionary(engine, &failure), -1);
  EXPECT_EQ(failure.step, EngineFailure::kOpenDictionary);
  dos::u16 attributes = 0;
  ASSERT_EQ(m.dos().GetAttributes("C:\\DICT\\MAIN.DIC", &attributes), 0);
  EXPECT_TRUE(attributes & dos::kAttrDirectory);
  EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), "DOG\n");
  EXPECT_TRUE(Leftovers().empty());
}

// A dictionary file with its header changed by a function.
std::string WithHeader(const std::string& file, const std::function<void(DictionaryHeader&)>& change) {
  DictionaryHeader header;
  std::memcpy(header.bytes(), file.data(), kHeaderSize);
  change(header);
  return std::string(header.bytes(), header.bytes() + kHeaderSize) + file.substr(kHeaderSize);
}

// A dictionary that breaks its own format is damaged: the export stops at
// the first word that is not sound and says so, the compile and the check
// say so and change nothing. Words are never dropped silently, and a header
// never makes the export read the stream again and again.
TEST_F(LexiconCompile, DamagedDictionariesAreReported) {
  CompileList("BEE\nCAB\nCABS\nCAT\nDOG\n");  // codes: BEE 0-3, CAB #DS #CT 4-15, DOG 16-19
  const std::string sound = m.ReadFile("C:\\DICT\\MAIN.DIC");
  ASSERT_EQ(sound.size(), kHeaderSize + 15u);
  ASSERT_EQ(CheckDictionary(engine), 0);
  auto from = [](int first, int second, const std::function<void(DictionaryHeader&, int, int)>& f) {
    return [=](DictionaryHeader& h) {
      for (int i = first * 26 + second; i < 26 * 26; ++i) f(h, i / 26, i % 26);
    };
  };
  struct Case {
    const char* name;
    std::string file;
    std::string exported;  // what the export holds when it stops
  } cases[] = {
      {"every bucket at 0 with a huge count",
       WithHeader(sound, from(0, 0, [](DictionaryHeader& h, int f, int s) {
         h.SetBucketStart(f, s, 0);
         h.SetBucketCumCount(f, s, 0x7FFFF000 + f * 26 + s);
       })),
       ""},
      {"a bucket that runs into the next one",
       WithHeader(sound, from(1, 4, [](DictionaryHeader& h, int f, int s) {
         h.SetBucketCumCount(f, s, h.BucketCumCount(f, s) + 1);
       })),
       "BEE\r\n"},
      {"words behind the last bucket",
       WithHeader(sound, from(3, 14, [](DictionaryHeader& h, int f, int s) {
         h.SetBucketCumCount(f, s, 4);
       })),
       "BEE\r\nCAB\r\nCABS\r\nCAT\r\n"},
      {"a bucket that starts elsewhere",
       WithHeader(sound, [](DictionaryHeader& h) { h.SetBucketStart(2, 0, 8); }), "BEE\r\n"},
      {"a word cut by the end of the file", sound.substr(0, sound.size() - 1),
       "BEE\r\nCAB\r\nCABS\r\nCAT\r\n"},
      {"shorter than its header", sound.substr(0, 3072), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.WriteFile("C:\\DICT\\MAIN.DIC", c.file);
    EngineFailure failure;
    EXPECT_EQ(ExportDictionary(engine, "C:\\OUT.TXT", &failure), -1);
    EXPECT_EQ(failure.step, EngineFailure::kDamaged);
    EXPECT_EQ(m.ReadFile("C:\\OUT.TXT"), c.exported);

    failure = EngineFailure{};
    EXPECT_EQ(CheckDictionary(engine, &failure), -1);
    EXPECT_EQ(failure.step, EngineFailure::kDamaged);

    m.WriteFile("C:\\DICT\\WORDS.USE", "EMU\n");
    failure = EngineFailure{};
    EXPECT_EQ(CompileDictionary(engine, &failure), -1);
    EXPECT_EQ(failure.step, EngineFailure::kDamaged);
    EXPECT_EQ(m.ReadFile("C:\\DICT\\MAIN.DIC"), c.file);
    EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), "EMU\n");
    EXPECT_TRUE(Leftovers().empty());
  }
}

// A missing dictionary whose empty header cannot be written whole (a full
// disk) leaves no file that would later read as an empty dictionary.
TEST_F(LexiconCompile, HeaderThatCannotBeWrittenLeavesNoFile) {
  m.WriteFile("C:\\DICT\\WORDS.USE", "CAT\n");
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 3072;
  setrlimit(RLIMIT_FSIZE, &small);
  EngineFailure failure;
  int result = CompileDictionary(engine, &failure);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(failure.step, EngineFailure::kCreateDictionary);
  EXPECT_EQ(failure.error, dos::kErrDiskFull);
  EXPECT_FALSE(m.Exists("C:\\DICT\\MAIN.DIC"));
  EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), "CAT\n");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(LexiconCompile, NoTemporaryFileNoChange) {
  SetName(engine.dictionary_name, "C:\\NODIR\\MAIN.DIC");
  m.WriteFile("C:\\DICT\\WORDS.USE", "CAT\n");
  EngineFailure failure;
  EXPECT_EQ(CompileDictionary(engine, &failure), -1);
  EXPECT_EQ(failure.step, EngineFailure::kCreateTemporary);
  EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), "CAT\n");
}

TEST_F(LexiconCompile, ExportFailures) {
  CompileList("CAT\n");
  EngineFailure failure;
  EXPECT_EQ(ExportDictionary(engine, "C:\\NODIR\\OUT.TXT", &failure), -1);
  EXPECT_EQ(failure.step, EngineFailure::kCreateFile);
  EXPECT_TRUE(engine.dictionary.IsOpen()) << "the dictionary stays open";
}

TEST_F(LexiconCompile, ExportOfAnUnreadableDictionaryFails) {
  CompileList("CAT\n");
  struct Case {
    const char* name;
    bool open_for_writing;
    EngineFailure::Step step;
  } cases[] = {
      {"open for writing elsewhere", true, EngineFailure::kOpenDictionary},
      {"read fails", false, EngineFailure::kReadDictionary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pctest::TestMachine other(pctest::TestMachine::SameDisk(m));
    dos::u16 held = 0;
    ASSERT_EQ(other.dos().Open("C:\\DICT\\MAIN.DIC",
                               (c.open_for_writing ? dos::kOpenReadWrite : dos::kOpenRead) |
                                   dos::kShareDenyNone,
                               &held),
              0);
    if (!c.open_for_writing) {
      ASSERT_EQ(other.dos().Lock(held, 0, 1), 0);
    }
    EngineFailure failure;
    EXPECT_EQ(ExportDictionary(engine, "C:\\OUT.TXT", &failure), -1);
    EXPECT_EQ(failure.step, c.step);
    other.dos().Close(held);
  }
  EXPECT_EQ(Export(), "CAT\r\n");
}

class LexiconWordList : public LexiconCompile {
 protected:
  LexiconWordList() {
    CompileList("CAT\nCOW\nEMU\n");  // the main dictionary
    EXPECT_TRUE(OpenDictionary(engine));
  }
  int Add(const std::string& word) {
    WordText text = {};
    std::strncpy(text, word.c_str(), sizeof text - 1);
    return AddToWordList(engine, text);
  }
};

TEST_F(LexiconWordList, WithoutAListTheWordStartsOne) {
  EXPECT_EQ(Add("dog"), 0);
  EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), "DOG\n");
  EXPECT_EQ(Add("ant"), 0);
  EXPECT_EQ(Add("Zebu"), 0);
  EXPECT_EQ(Add("fox"), 0);
  EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), "ANT\nDOG\nFOX\nZEBU\n");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(LexiconWordList, InsertsInOrderAndRefusesKnownWords) {
  m.WriteFile("C:\\DICT\\WORDS.USE", "bee\r\n\r\nDOG\nFOX");
  struct Case {
    const char* word;
    int result;
    const char* list;
  } cases[] = {
      {"cat", 1, "bee\r\n\r\nDOG\nFOX"},  // in the main dictionary: unchanged
      {"it", 1, "bee\r\n\r\nDOG\nFOX"},   // too short
      {"dog", 1, "bee\r\n\r\nDOG\nFOX"},  // in the list already
      {"ELK", 0, "BEE\nDOG\nELK\nFOX\n"},  // copied as read: upper case, no blank lines
      {"zebu", 0, "BEE\nDOG\nELK\nFOX\nZEBU\n"},
      {"ant's", 0, "ANT'S\nBEE\nDOG\nELK\nFOX\nZEBU\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Add(c.word), c.result) << c.word;
    EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), c.list) << c.word;
  }
  // The list's words are found by the lookup, and compile into the dictionary.
  WordText word = "elk";
  EXPECT_EQ(LookupWord(engine, word), 0);
  CloseDictionary(engine);
  EXPECT_EQ(CompileDictionary(engine), 0);
  EXPECT_EQ(Export(), "ANT'S\r\nBEE\r\nCAT\r\nCOW\r\nDOG\r\nELK\r\nEMU\r\nFOX\r\nZEBU\r\n");
}

// A list whose read fails is not replaced by the part that was read.
TEST_F(LexiconWordList, ListThatCannotBeReadStaysAsItWas) {
  m.WriteFile("C:\\DICT\\WORDS.USE", "DOG\n");
  pctest::TestMachine other(pctest::TestMachine::SameDisk(m));
  dos::u16 held = 0;
  ASSERT_EQ(other.dos().Open("C:\\DICT\\WORDS.USE", dos::kOpenRead | dos::kShareDenyNone, &held), 0);
  ASSERT_EQ(other.dos().Lock(held, 0, 1), 0);
  EngineFailure failure;
  WordText word = "ELK";
  EXPECT_EQ(AddToWordList(engine, word, &failure), 1);
  EXPECT_EQ(failure.step, EngineFailure::kReadWordList);
  other.dos().Close(held);
  EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), "DOG\n");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(LexiconWordList, ListThatCannotBeReplacedStaysAsItWas) {
  m.WriteFile("C:\\DICT\\WORDS.USE", "DOG\n");
  ASSERT_EQ(m.dos().SetAttributes("C:\\DICT\\WORDS.USE", dos::kAttrReadOnly), 0);
  EngineFailure failure;
  WordText word = "ELK";
  EXPECT_EQ(AddToWordList(engine, word, &failure), 1);
  EXPECT_EQ(failure.step, EngineFailure::kReplace);
  EXPECT_EQ(m.ReadFile("C:\\DICT\\WORDS.USE"), "DOG\n");
  EXPECT_TRUE(Leftovers().empty());

  SetName(engine.word_list_name, "");  // no list at all
  std::strcpy(word, "GNU");
  EXPECT_EQ(AddToWordList(engine, word, &failure), 1);
  EXPECT_EQ(failure.step, EngineFailure::kCreateFile);
}

}  // namespace
}  // namespace lexicon
