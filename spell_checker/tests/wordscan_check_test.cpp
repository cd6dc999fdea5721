// The check run: start-up, the screens, words and their replacement, the
// end with its save question, and the rewrite of the message file.
#include <string>
#include <vector>

#include "testing/held_lock.h"
#include "wordscan_fixture.h"

namespace wstest {
namespace {

TEST(WordScanText, IsWordChar) {
  for (int c = 0; c < 256; ++c) {
    bool expected = c == '\'' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    (c >= '0' && c <= '9');
    EXPECT_EQ(IsWordChar(static_cast<char>(c)), expected) << c;
  }
}

TEST(WordScanText, CorrectedCopyName) {
  struct Case {
    const char* message;
    const char* corrected;
  } cases[] = {
      {"LETTER.TXT", "LETTER.BAK"},
      {"LETTER", "LETTER.BAK"},
      {"C:\\MAIL\\X.Y", "C:\\MAIL\\X.BAK"},
      {"NAME.LONG", "NAME.BAK"},        // the '.' is one of the last five
      {"AB.CDEFG", "AB.CDEFG.BAK"},     // it is not
      {"A.B.C", "A.B.BAK"},             // the last '.' counts
      {"C:\\A.B\\CD", "C:\\A.B\\CD.BAK"},  // a '.' of a directory does not
      {"G:A.B", "G:A.BAK"},
  };
  for (const Case& c : cases) EXPECT_EQ(wordscan::CorrectedCopyName(c.message), c.corrected) << c.message;
}

class CheckRun : public WordScanTest {};

TEST_F(CheckRun, UsageWithoutArguments) {
  pctest::RunResult r = Run({}, {});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Usage:  WORDSCAN filename\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dev->Text(), std::string(24, '\n')) << "the screen is untouched";
  EXPECT_FALSE(m.Exists("C:\\WORDSCAN.USR"));
}

TEST_F(CheckRun, FatalErrorsAreShownInTheMessageBox) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {"no main dictionary", {"C:\\MSG.TXT"}, "Error opening dictionary file:  C:\\WORDSCAN.DIC\n\a"},
      {"personal dictionary in a missing directory", {"C:\\MSG.TXT", "C:\\NODIR"},
       "Error opening user dictionary file:  C:\\NODIR\\WORDSCAN.USR\n\a"},
      {"no message file", {"C:\\NOPE.TXT"}, "Error opening input file:  C:\\NOPE.TXT\n\a"},
      {"read-only corrected copy", {"C:\\MSG.TXT"}, "Error opening temp file:  C:\\MSG.BAK\n\a"},
      {"message file named like the corrected copy", {"C:\\OLD.BAK"},
       "Error opening temp file:  C:\\OLD.BAK\n\a"},
      {"message file named like the safety copy", {"C:\\OLD.TMP"},
       "Error opening temp file:  C:\\OLD.TMP\n\a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.WriteFile("C:\\MSG.TXT", "Helo\n");
    m.WriteFile("C:\\OLD.BAK", "Helo\n");
    m.WriteFile("C:\\OLD.TMP", "Helo\n");
    std::string what = c.what;
    if (what == "no main dictionary") m.dos().Delete("C:\\WORDSCAN.DIC");
    if (what == "read-only corrected copy") {
      m.WriteFile("C:\\MSG.BAK", "old");
      m.dos().SetAttributes("C:\\MSG.BAK", dos::kAttrReadOnly);
    }
    pctest::RunResult r = Run(c.args, {kEnter});
    EXPECT_EQ(r.code, 255);
    ASSERT_FALSE(Shots().empty());
    Shot box = Shots().back();
    EXPECT_EQ(MessageBoxText(box), c.text);
    EXPECT_TRUE(box.Has("Press any key to continue"));
    EXPECT_EQ(dev->Text(), std::string(24, '\n')) << "windows closed";
    EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), "Helo\n");
    EXPECT_EQ(m.ReadFile("C:\\OLD.BAK"), "Helo\n");
    EXPECT_EQ(m.ReadFile("C:\\OLD.TMP"), "Helo\n");
    if (what == "read-only corrected copy") {
      EXPECT_EQ(m.ReadFile("C:\\MSG.BAK"), "old");
      m.dos().SetAttributes("C:\\MSG.BAK", 0);
      m.dos().Delete("C:\\MSG.BAK");
    }
    if (what == "no main dictionary") MakeDictionary(kWords);
  }
}

// The engine takes dictionary names of at most 78 characters: a program
// deeper than that reports its dictionary rather than checking against none.
TEST_F(CheckRun, DictionaryPathTooLongForTheEngine) {
  std::string dir = "C:";
  for (int i = 0; i < 8; ++i) dir += "\\DIRECTRY";
  const std::string dictionary = dir + "\\WORDSCAN.DIC";
  ASSERT_GT(dictionary.size(), 78u);
  m.WriteFile(dictionary, m.ReadFile("C:\\WORDSCAN.DIC"));
  m.WriteFile("C:\\MSG.TXT", "CAT\n");
  dev->AddKeys({kEnter});
  first_shot = dev->shots.size();
  pctest::RunResult r = m.Run(SpellCheckMain, {dir + "\\WORDSCAN.EXE", "C:\\MSG.TXT"});
  EXPECT_EQ(r.code, 255);
  ASSERT_EQ(Shots().size(), 1u);
  EXPECT_EQ(MessageBoxText(Shots()[0]), "Error opening dictionary file:  " + dictionary.substr(0, 69 - 32));
}

TEST_F(CheckRun, PicksASuggestionAndSaves) {
  pctest::RunResult r = Check("Helo world\n", {kDown, kEnter, kEnter});
  EXPECT_EQ(r.code, 0);
  std::vector<Shot> shots = Shots();
  ASSERT_EQ(shots.size(), 3u);

  const Shot& pick = shots[0];
  EXPECT_NE(pick.lines[1].find("Dovrant! Spell Checker v1.00"), std::string::npos);
  EXPECT_EQ(pick.Attr(1, 30), "31");
  EXPECT_EQ(pick.Raw(4, 0, 2), "\xB0\xB0\xB0") << "the background";
  EXPECT_EQ(pick.Attr(4, 0), "13");
  EXPECT_NE(pick.lines[5].find("[ Message Text ]"), std::string::npos);
  EXPECT_EQ(pick.Raw(6, 1, 10), "Helo world");
  EXPECT_EQ(pick.Attr(6, 1) + pick.Attr(6, 4) + pick.Attr(6, 5), "71711F") << "the word is highlighted";
  EXPECT_NE(pick.lines[14].find("[ Possible Words ]"), std::string::npos);
  EXPECT_EQ(pick.Raw(15, 9, 15), " (edit)");
  EXPECT_EQ(pick.Attr(15, 9), "74");
  EXPECT_EQ(pick.Raw(16, 9, 15), " Hello ");
  EXPECT_EQ(pick.Attr(16, 9), "47");
  EXPECT_EQ(pick.Raw(17, 9, 15), "       ") << "HELP ends differently and is not offered";
  EXPECT_NE(pick.lines[23].find("F1=Help    Esc=Skip    Enter=Select     F10=Exit"), std::string::npos);
  EXPECT_EQ(pick.help_category, 10);

  const Shot& save = shots[2];
  EXPECT_NE(save.lines[11].find("3 words checked, 1 words changed."), std::string::npos)
      << "the replacement is checked again";
  EXPECT_NE(save.lines[12].find("Save Changes? [Y,n]"), std::string::npos);
  EXPECT_EQ(save.Raw(6, 1, 11), "Hello world");
  EXPECT_EQ(save.Attr(6, 1), "1F");
  EXPECT_EQ(save.Attr(11, 20), "4F");
  EXPECT_EQ(save.cursor_row, 12);
  EXPECT_EQ(save.cursor_column, 68);
  EXPECT_NE(save.lines[23].find("F10=Abort"), std::string::npos);

  EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), "Hello world\r\n");
  EXPECT_FALSE(m.Exists("C:\\MSG.BAK"));
  EXPECT_FALSE(m.Exists("C:\\MSG.TMP"));
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), "") << "created empty, the cache never reaches it";
  EXPECT_EQ(dev->Text(), std::string(24, '\n')) << "every window closed";
}

TEST_F(CheckRun, WordsAndTheirOutcomes) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<u16> keys;
    std::string file;    // the message file afterwards
    std::string counts;  // the counts shown at the end ("" when none are)
  } cases[] = {
      {"edit box: the cursor starts behind the word", "Helo world\n",
       Join({{kEnter, window::kKeyLeft}, Text("l"), {kEnter, kEnter}}), "Hello world\r\n",
       "3 words checked, 1 words changed."},
      {"suffix 's kept in the capitals of the word", "JOHHN'S CAT\n", {kDown, kEnter, kEnter},
       "JOHN'S CAT\r\n", "3 words checked, 1 words changed."},
      {"closing quote: suggestions with the apostrophe", "'helo'\n", {kDown, kEnter, kEnter},
       "'hello'\r\n", "2 words checked, 1 words changed."},
      {"a replacement of two words is checked as two", "infact\n",
       Join({{kEnter, kCtrlY}, Text("in fact"), {kEnter, kEnter}}), "in fact\r\n",
       "3 words checked, 1 words changed."},
      {"an empty replacement removes the word", "Helo world\n", {kEnter, kCtrlY, kEnter, kEnter},
       " world\r\n", "2 words checked, 1 words changed."},
      {"the last line gets its line end", "CAT\nHelo", {kDown, kEnter, kEnter}, "CAT\r\nHello\r\n",
       "3 words checked, 1 words changed."},
      {"Esc at the save question discards", "Helo\n", {kDown, kEnter, kEsc}, "Helo\n",
       "2 words checked, 1 words changed."},
      {"N at the save question discards", "Helo\n", {kDown, kEnter, window::AsciiKey('n')}, "Helo\n",
       "2 words checked, 1 words changed."},
      {"a skipped word is not asked again", "Helo helo\n", {kEsc, kEnter}, "Helo helo\n",
       "2 words checked, 0 words changed."},
      {"short words and digits are never reported", "a 2nd it CAT123 x'\n", {kEnter},
       "a 2nd it CAT123 x'\n", "5 words checked, 0 words changed."},
      {"a change of letter case alone is not applied", "Helo\n",
       Join({{kEnter, kCtrlY}, Text("HELO"), {kEnter, kEnter}}), "Helo\n",
       "1 words checked, 0 words changed."},
      {"an empty message", "", {kEnter}, "", "0 words checked, 0 words changed."},
      {"F10 in the list: no question", "Helo\nworld\n", {kF10}, "Helo\nworld\n", ""},
      {"F10 in the edit box: no question", "Helo\n", {kEnter, kF10}, "Helo\n", ""},
      {"Esc in the edit box skips after editing", "Helo\n",
       Join({{kEnter}, Text("xyz"), {kEsc, kEnter}}), "Helo\n", "1 words checked, 0 words changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pctest::RunResult r = Check(c.text, c.keys);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), c.file);
    EXPECT_FALSE(m.Exists("C:\\MSG.BAK"));
    EXPECT_FALSE(m.Exists("C:\\MSG.TMP"));
    if (!c.counts.empty()) {
      EXPECT_GT(CountShotsWith(c.counts), 0);
    } else {
      EXPECT_EQ(CountShotsWith("words checked"), 0);
    }
  }
}

TEST_F(CheckRun, F10TypedWhileCheckingEndsTheCheck) {
  m.WriteFile("C:\\MSG.TXT", "CAT Helo\nHelo\n");
  pctest::RunResult r = Run({"C:\\MSG.TXT"}, {}, {kF10});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(CountShotsWith("[ Possible Words ]"), 0);
  EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), "CAT Helo\nHelo\n");
  EXPECT_FALSE(m.Exists("C:\\MSG.BAK"));
}

TEST_F(CheckRun, AWordRemovedAtTheLineEndStillPollsBeforeTheLineEnds) {
  // The word is edited away at the end of its line; the rescan meets the
  // end of the line and polls ('x'), then the line end polls (F10): the
  // second line is never read.
  m.WriteFile("C:\\MSG.TXT", "CAT Helo\nHelo\n");
  dev->AddKeys({kEnter, kCtrlY, kEnter});
  dev->TypeAhead({window::AsciiKey('x'), kF10});
  pctest::RunResult r = Run({"C:\\MSG.TXT"}, {});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(CountShotsWith("[ Possible Words ]"), 1);
  EXPECT_EQ(CountShotsWith("words checked"), 0);
  EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), "CAT Helo\nHelo\n");
  EXPECT_FALSE(m.Exists("C:\\MSG.BAK"));
}

TEST_F(CheckRun, F1BetweenWordsShowsTheCheckRunHelp) {
  InstallHelpFile();
  m.WriteFile("C:\\MSG.TXT", "CAT SAT\n");
  // F1 is read by the poll after CAT; the poll then waits for one more key.
  pctest::RunResult r = Run({"C:\\MSG.TXT"}, {kEsc, window::AsciiKey('x'), kEnter}, {kF1});
  EXPECT_EQ(r.code, 0);
  Shot help = ShotWith("[ Help ]");
  EXPECT_TRUE(help.Has("Checking the Spelling of a Message"));
  EXPECT_TRUE(ShotWith("words checked").Has("2 words checked, 0 words changed."));
}

TEST_F(CheckRun, PersonalWordsAreKnownAndAddedWordsStay) {
  m.WriteFile("C:\\WORDSCAN.USR", "Colour  a comment\r\n zebra\n");
  // colour is known; zebra is asked about and added with Ins.
  pctest::RunResult r = Check("colour zebra\n", {kEnter, kIns, kEnter});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(CountShotsWith("[ Possible Words ]"), 1);
  EXPECT_TRUE(ShotWith("Word not Found").Has("[ Word not Found:  zebra ]"));
  EXPECT_TRUE(ShotWith("words checked").Has("2 words checked, 0 words changed."));
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), "Colour  a comment\r\n zebra\nZEBRA\n");
  EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), "colour zebra\n");

  // The added word is known in the next run, even though nothing was saved.
  r = Check("zebra helo\n", {kEsc, kEnter});
  EXPECT_EQ(CountShotsWith("[ Possible Words ]"), 1);
  Shot pick = ShotWith("[ Possible Words ]");
  EXPECT_EQ(pick.Raw(6, 7, 10), "helo");
  EXPECT_EQ(pick.Attr(6, 7), "71");
}

class CheckRunDrives : public WordScanTest {
 protected:
  CheckRunDrives() : WordScanTest("CGH") {}
};

TEST_F(CheckRunDrives, PersonalDictionaryDirectory) {
  m.MakeDir("G:\\SUB");
  m.MakeDir("H:\\USERS\\BOB");
  ASSERT_EQ(m.dos().ChDir("G:\\SUB"), 0);
  struct Case {
    const char* directory;
    const char* file;
  } cases[] = {
      {"G:", "G:\\SUB\\WORDSCAN.USR"},  // the current directory of G:
      {"H:\\USERS\\BOB", "H:\\USERS\\BOB\\WORDSCAN.USR"},
      {"h:/users/bob/", "H:\\USERS\\BOB\\WORDSCAN.USR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    m.WriteFile("C:\\MSG.TXT", "Helo\n");
    pctest::RunResult r = Run({"C:\\MSG.TXT", c.directory}, {kEnter, kIns, kEnter});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(m.ReadFile(c.file), "HELO\n");
    m.dos().Delete(c.file);
  }
  EXPECT_FALSE(m.Exists("C:\\WORDSCAN.USR"));
}

TEST_F(CheckRun, ReadOnlyMessageStaysAndTheCorrectedCopyRemains) {
  m.WriteFile("C:\\MSG.TXT", "Helo\n");
  m.dos().SetAttributes("C:\\MSG.TXT", dos::kAttrReadOnly);
  pctest::RunResult r = Run({"C:\\MSG.TXT"}, {kDown, kEnter, kEnter});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), "Helo\n");
  EXPECT_EQ(m.ReadFile("C:\\MSG.BAK"), "Hello\r\n");
  EXPECT_FALSE(m.Exists("C:\\MSG.TMP"));
}

// A corrected copy left by an earlier run is replaced.
TEST_F(CheckRun, StaleCorrectedCopyIsReplaced) {
  m.WriteFile("C:\\MSG.BAK", std::string(3000, 'b'));
  pctest::RunResult r = Check("Helo\n", {kDown, kEnter, kEnter});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), "Hello\r\n");
  EXPECT_FALSE(m.Exists("C:\\MSG.BAK"));
  EXPECT_FALSE(m.Exists("C:\\MSG.TMP"));
}

// A safety copy found at start means that the last replacement of the
// message did not finish: the message may be cut short, and the safety copy
// or the corrected copy may be the only whole text. The run names them and
// changes nothing.
TEST_F(CheckRun, SafetyCopyFoundAtStartChangesNothing) {
  const std::string whole = "Helo world\n" + std::string(5000, 'w') + "\n";
  const std::string corrected = "Hello world\r\n" + std::string(5000, 'w') + "\r\n";
  struct Case {
    bool corrected_copy;
    const char* text;
  } cases[] = {
      {true, "Last save did not finish: see C:\\MSG.TMP and C:\\MSG.BAK\n\a"},
      {false, "Last save did not finish: see C:\\MSG.TMP\n\a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m.WriteFile("C:\\MSG.TXT", whole.substr(0, 700));  // cut short by the interrupted copy
    m.WriteFile("C:\\MSG.TMP", whole);
    if (c.corrected_copy) {
      m.WriteFile("C:\\MSG.BAK", corrected);
    } else {
      m.dos().Delete("C:\\MSG.BAK");
    }
    pctest::RunResult r = Run({"C:\\MSG.TXT"}, {kEnter});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(MessageBoxText(Shots().back()), c.text);
    EXPECT_EQ(CountShotsWith("[ Message Text ]"), 0) << "no word is checked";
    EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), whole.substr(0, 700));
    EXPECT_EQ(m.ReadFile("C:\\MSG.TMP"), whole);
    EXPECT_EQ(m.Exists("C:\\MSG.BAK"), c.corrected_copy);
    if (c.corrected_copy) {
      EXPECT_EQ(m.ReadFile("C:\\MSG.BAK"), corrected);
    }
  }
}

// A read of the message that fails (a range another station has locked) is
// no end of the message: nothing is asked or saved, the message stays whole
// and the corrected copy of the part read goes.
TEST_F(CheckRun, MessageThatCannotBeReadIsNeverSaved) {
  const std::string line = "Helo cat sat the world\n";
  std::string text;
  while (text.size() < 6100) text += line;
  m.WriteFile("C:\\MSG.TXT", text);
  pctest::HeldLock lock(m, "C:\\MSG.TXT", 1026, 100);
  ASSERT_TRUE(lock.held());
  // Every Helo of the whole lines of the first 1024 bytes is replaced, then
  // the read fails.
  std::vector<u16> keys;
  for (std::size_t i = 0; i < 1024 / line.size(); ++i) keys.insert(keys.end(), {kDown, kEnter});
  keys.push_back(kEnter);  // the message box
  pctest::RunResult r = Run({"C:\\MSG.TXT"}, keys);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(MessageBoxText(Shots().back()), "Error opening input file:  C:\\MSG.TXT\n\a");
  EXPECT_EQ(CountShotsWith("Save Changes?"), 0);
  lock.Release();
  EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), text);
  EXPECT_FALSE(m.Exists("C:\\MSG.BAK"));
  EXPECT_FALSE(m.Exists("C:\\MSG.TMP"));
}

// The text ends at a Ctrl-Z, as a text file does; the bytes from the Ctrl-Z
// on stay unchanged at the end of the saved message.
TEST_F(CheckRun, BytesFromACtrlZOnAreKept) {
  const std::string tail = std::string("\x1a\x00Helo\r\n\n\xff", 10) + std::string(1200, 'z');
  struct Case {
    std::string text;
    std::string saved;
  } cases[] = {
      {"Helo world\n" + tail, "Hello world\r\n" + tail},
      {"cat Helo" + tail, "cat Hello\r\n" + tail},  // the line before it gets its line end
      {std::string(700, 'a') + " Helo\n" + tail, std::string(700, 'a') + " Hello\r\n" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved.substr(0, 12));
    std::vector<u16> keys = {kDown, kEnter, kEnter};
    if (c.text[0] == 'a') keys.insert(keys.begin(), kEsc);  // the long word is skipped
    pctest::RunResult r = Check(c.text, keys);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), c.saved);
    EXPECT_FALSE(m.Exists("C:\\MSG.BAK"));
  }
}

// A failed copy of the corrected text over the message file gives the
// message file its old text back; both work files stay.
TEST_F(CheckRun, FailedCopyBackLeavesTheMessageAsItWas) {
  const std::string original = "Helo world\nCAT SAT\n";
  m.WriteFile("C:\\MSG.TXT", original);
  dos::u16 lock_handle = 0;
  bool locked = false;
  m.dos().SetIdleHook([&] {
    if (locked || dev->Text().find("Save Changes?") == std::string::npos) return;
    // Another open locks the corrected copy: reading it for the copy fails.
    ASSERT_EQ(m.dos().Open("C:\\MSG.BAK", dos::kOpenRead | dos::kShareDenyNone, &lock_handle), 0);
    ASSERT_EQ(m.dos().Lock(lock_handle, 0, 1000), 0);
    locked = true;
  });
  pctest::RunResult r = Run({"C:\\MSG.TXT"}, {kDown, kEnter, kEnter});
  EXPECT_EQ(r.code, 0);
  ASSERT_TRUE(locked);
  EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), original);
  EXPECT_EQ(m.ReadFile("C:\\MSG.TMP"), original);
  EXPECT_EQ(m.ReadFile("C:\\MSG.BAK"), "Hello world\r\nCAT SAT\r\n");
  m.dos().Close(lock_handle);
}

// A corrected copy that could not be written completely never replaces the
// message file.
TEST_F(CheckRun, FailedWriteOfTheCorrectedCopyIsReported) {
  m.WriteFile("C:\\MSG.TXT", "Helo world\n");
  dos::u16 lock_handle = 0;
  bool locked = false;
  m.dos().SetIdleHook([&] {
    if (locked) return;
    ASSERT_EQ(m.dos().Open("C:\\MSG.BAK", dos::kOpenRead | dos::kShareDenyNone, &lock_handle), 0);
    ASSERT_EQ(m.dos().Lock(lock_handle, 0, 1000), 0);
    locked = true;
  });
  pctest::RunResult r = Run({"C:\\MSG.TXT"}, {kDown, kEnter, kEnter});
  EXPECT_EQ(r.code, 0);
  ASSERT_TRUE(locked);
  EXPECT_EQ(MessageBoxText(Shots().back()), "Error writing temp file:  C:\\MSG.BAK\n\a");
  EXPECT_EQ(CountShotsWith("Save Changes?"), 0);
  EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), "Helo world\n");
  EXPECT_FALSE(m.Exists("C:\\MSG.TMP"));
  m.dos().Close(lock_handle);
}

// Lines and words longer than the original buffers are checked and kept
// whole.
TEST_F(CheckRun, LongLinesAndWordsAreKeptWhole) {
  std::string cats;
  for (int i = 0; i < 60; ++i) cats += "cat ";
  const std::string long_word(150, 'x');
  const std::string text = "Helo " + long_word + " " + cats + "\n" + cats + cats + "\n";
  // Helo -> Hello; the long word opens the edit box, then is skipped.
  pctest::RunResult r = Check(text, {kDown, kEnter, kEnter, kEsc, kEnter});
  EXPECT_EQ(r.code, 0);
  Shot edit = ShotWith("Word not Found");
  // The field holds 45 characters; behind the last one the shown part
  // starts one character on.
  EXPECT_EQ(edit.Raw(13, 31, 75), std::string(44, 'x') + " ");
  EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"),
            "Hello " + long_word + " " + cats + "\r\n" + cats + cats + "\r\n");
}

}  // namespace
}  // namespace wstest
