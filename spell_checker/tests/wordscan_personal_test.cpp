// The personal dictionary: the table, the -M editor and its file, and the
// help file that the program ships with.
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "module_helpers.h"
#include "testing/held_lock.h"
#include "wordscan_fixture.h"

namespace wstest {
namespace {

using wordscan::UserWordTable;

std::vector<std::string> Entries(const UserWordTable& table) {
  std::vector<std::string> out;
  for (int i = 0; i < table.count; ++i) out.emplace_back(table.entries[i].get());
  return out;
}

TEST(PersonalTable, FindAddSort) {
  auto table = std::make_unique<UserWordTable>();
  for (const char* w : {"Colour", "xa", "x_y", "apple", "2nd", "APPLE"}) wordscan::AddUserWord(*table, w);
  EXPECT_EQ(Entries(*table), (std::vector<std::string>{"colour", "xa", "x_y", "apple", "2nd", "apple"}))
      << "lower case, duplicates kept";
  EXPECT_EQ(wordscan::FindUserWord(*table, "Colour"), 1);
  EXPECT_EQ(wordscan::FindUserWord(*table, "COLOURS"), 0);
  EXPECT_EQ(wordscan::FindUserWord(*table, "colou"), 0);
  wordscan::SortUserWords(*table);
  EXPECT_EQ(Entries(*table), (std::vector<std::string>{"2nd", "apple", "apple", "colour", "x_y", "xa"}));
  // A word stays found while one of its entries is left.
  wordscan::RemoveUserWord(*table, 1);
  EXPECT_EQ(wordscan::FindUserWord(*table, "Apple"), 1);
  wordscan::RemoveUserWord(*table, 1);
  EXPECT_EQ(wordscan::FindUserWord(*table, "APPLE"), 0);
  EXPECT_EQ(Entries(*table), (std::vector<std::string>{"2nd", "colour", "x_y", "xa"}));
  EXPECT_EQ(wordscan::FindUserWord(*table, "X_Y"), 1);

  struct Case {
    const char* word;
    int result;
  } cases[] = {{"HELLO", 1}, {"H2O", 1}, {"Hello", 0}, {"", 1}, {"JOHN'S", 1}, {"mcD", 0}};
  for (const Case& c : cases) EXPECT_EQ(wordscan::HasNoLowerCase(c.word), c.result) << c.word;

  // A full table takes nothing more.
  auto full = std::make_unique<UserWordTable>();
  for (int i = 0; i < wordscan::kUserWordCapacity + 3; ++i) wordscan::AddUserWord(*full, "w");
  EXPECT_EQ(full->count, wordscan::kUserWordCapacity);
}

class Editor : public WordScanTest {
 protected:
  pctest::RunResult Edit(const std::vector<u16>& keys) { return Run({"-M"}, keys); }
};

TEST_F(Editor, FirstWordIntoANewFile) {
  pctest::RunResult r = Edit(Join({{kIns}, Text("Hello"), {kEnter, kEsc, kEnter}}));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), "HELLO\n");

  std::vector<Shot> shots = Shots();
  ASSERT_GE(shots.size(), 4u);
  const Shot& list = shots[0];
  EXPECT_NE(list.lines[5].find("[ Personal Dictionary Entries ]"), std::string::npos);
  EXPECT_EQ(list.Attr(5, 13), "4F");
  EXPECT_EQ(list.Attr(6, 20), "47") << "an empty list";
  EXPECT_NE(list.lines[23].find("Esc=Exit   Ins=Add   Del=Delete   F1=Help"), std::string::npos);
  EXPECT_EQ(list.help_category, 51);
  EXPECT_EQ(CountShotsWith("[ Message Text ]"), 0);

  const Shot& add = shots[1];
  EXPECT_NE(add.lines[11].find("[ Add Word to Dictionary ]"), std::string::npos);
  EXPECT_EQ(add.Attr(12, 11), "2F");
  EXPECT_NE(add.lines[23].find("Esc=Cancel    Enter=Save"), std::string::npos);
  EXPECT_EQ(add.help_category, 210);
  EXPECT_TRUE(add.cursor_visible);

  Shot after = ShotWith(" hello");
  EXPECT_EQ(after.Attr(6, 14), "74") << "the list starts on its first entry";
  Shot save = ShotWith("Save Changes? [Y,n]");
  EXPECT_EQ(save.help_category, 102);
  EXPECT_EQ(save.cursor_row, 11);
  EXPECT_EQ(save.cursor_column, 68);
  EXPECT_EQ(dev->Text(), std::string(24, '\n'));
}

TEST_F(Editor, ChangesAndTheirEffectOnTheFile) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<u16> keys;
    std::string after;
    bool asked;  // whether "Save Changes?" was asked
  } cases[] = {
      {"a word already there is refused", "HELLO\n", Join({{kIns}, Text("hello"), {kEnter, kEsc}}),
       "HELLO\n", false},
      {"Del and Enter deletes", "APPLE\nPEAR\n", {kDown, kDel, kEnter, kEsc, kEnter}, "APPLE\n", true},
      {"Del and N keeps", "APPLE\nPEAR\n", {kDel, window::AsciiKey('n'), kEsc}, "APPLE\nPEAR\n", false},
      {"Del and Esc keeps", "APPLE\nPEAR\n", {kDel, kEsc, kEsc}, "APPLE\nPEAR\n", false},
      {"Esc in the add box", "APPLE\n", {kIns, kEsc, kEsc}, "APPLE\n", false},
      {"blanks only", "APPLE\n", Join({{kIns}, Text("   "), {kEnter, kEsc}}), "APPLE\n", false},
      {"N to the save question", "APPLE\n", Join({{kIns}, Text("kiwi"), {kEnter, kEsc}, Text("n")}),
       "APPLE\n", true},
      {"the text before the first blank", "APPLE\n",
       Join({{kIns}, Text("kiwi fruit"), {kEnter, kEsc, kEnter}}), "APPLE\nKIWI\n", true},
      {"sorted on saving", "pear\r\nApple  fruit\n",
       Join({{kIns}, Text("x_y"), {kEnter, kIns}, Text("xa"), {kEnter, kIns}, Text("2nd"),
             {kEnter, kEsc, kEnter}}),
       "2ND\nAPPLE\nPEAR\nX_Y\nXA\n", true},
      {"duplicates load twice", "KIWI\nKIWI\n", {kDel, kEnter, kEsc, kEnter}, "KIWI\n", true},
      {"Del on an empty list", "", {kDel, kEsc}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.WriteFile("C:\\WORDSCAN.USR", c.file);
    pctest::RunResult r = Edit(c.keys);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), c.after);
    EXPECT_EQ(CountShotsWith("Save Changes? [Y,n]") > 0, c.asked);
  }
}

TEST_F(Editor, DeleteQuestion) {
  m.WriteFile("C:\\WORDSCAN.USR", "PEAR\nAPPLE\n");
  pctest::RunResult r = Edit({kDel, window::AsciiKey('y'), kEsc, kEnter});
  EXPECT_EQ(r.code, 0);
  Shot ask = ShotWith("Delete apple? [Y,n]");
  EXPECT_NE(ask.lines[11].find("Delete apple? [Y,n]"), std::string::npos) << "the sorted first entry";
  EXPECT_EQ(ask.Attr(11, 20), "4F");
  EXPECT_EQ(ask.Attr(14, 12), "08");
  EXPECT_EQ(ask.help_category, 101);
  EXPECT_EQ(ask.cursor_row, 11);
  EXPECT_EQ(ask.cursor_column, 68);
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), "PEAR\n");
}

TEST_F(Editor, FullTableIgnoresInsButDeletes) {
  std::string file;
  char word[8];
  for (int i = 0; i < wordscan::kUserWordCapacity; ++i) {
    std::snprintf(word, sizeof word, "W%04d\n", i);
    file += word;
  }
  m.WriteFile("C:\\WORDSCAN.USR", file);
  pctest::RunResult r = Edit({kIns, kDel, kEnter, kEsc, kEnter});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(CountShotsWith("[ Add Word to Dictionary ]"), 0);
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), file.substr(6));
}

// The lines that found the table full are kept as they were, behind the
// saved words; a deletion leaves room for one more word.
TEST_F(Editor, LinesPastTheTableStayOnSaving) {
  std::string table, rest;
  char word[8];
  for (int i = 0; i < wordscan::kUserWordCapacity; ++i) {
    std::snprintf(word, sizeof word, "W%04d\n", i);
    table += word;
  }
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(word, sizeof word, "v%04d", i);
    rest += word + std::string(i == 7 ? "  a comment\n" : "\n");
  }
  rest += "\n";
  m.WriteFile("C:\\WORDSCAN.USR", table + "alpha\r\n" + rest);
  // Del W0000, then Ins kiwi into the room it left.
  pctest::RunResult r = Edit(Join({{kDel, kEnter, kIns}, Text("kiwi"), {kEnter, kEsc, kEnter}}));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), "KIWI\n" + table.substr(6) + "alpha\n" + rest);
}

// A word added in the check's dialogue goes on a line of its own, whatever
// the file's last line ends with; a Ctrl-Z at the end (where a text-mode
// read stops) is written over.
class PersonalFile : public WordScanTest {};

TEST_F(PersonalFile, AddedWordStartsALineOfItsOwn) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"BETA", "BETA\nQWZX\n"},          {"BETA\n", "BETA\nQWZX\n"},
      {"BETA\r\n", "BETA\r\nQWZX\n"},    {"BETA\r", "BETA\rQWZX\n"},
      {"BETA\r\n\x1a", "BETA\r\nQWZX\n"}, {"BETA\x1a", "BETA\nQWZX\n"},
      {"", "QWZX\n"},                   {"\x1a", "QWZX\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    m.WriteFile("C:\\WORDSCAN.USR", c.before);
    pctest::RunResult r = Check("qwzx\n", {kEnter, kIns, kEnter});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), c.after);
    // Every word of the file is known to the next run.
    const bool beta = c.before.find("BETA") != std::string::npos;
    r = Check(beta ? "qwzx beta\n" : "qwzx\n", {kEnter});
    EXPECT_EQ(CountShotsWith("[ Possible Words ]"), 0);
    EXPECT_TRUE(ShotWith("words checked").Has(beta ? "2 words checked" : "1 words checked"));
  }
}

// A read of the personal dictionary that fails (a range another station
// has locked) ends the run before anything is shown or saved: a table read
// in part would lose the rest of the words on a save.
TEST_F(PersonalFile, DictionaryThatCannotBeReadEndsTheRun) {
  std::string words;
  for (int i = 0; i < 1000; ++i) words += "WORD" + std::to_string(1000 + i) + "\n";
  m.WriteFile("C:\\WORDSCAN.USR", words);
  pctest::HeldLock lock(m, "C:\\WORDSCAN.USR", 3000, 10);
  ASSERT_TRUE(lock.held());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-M"}, {"C:\\MSG.TXT"}}) {
    SCOPED_TRACE(args[0]);
    m.WriteFile("C:\\MSG.TXT", "Helo\n");
    pctest::RunResult r = Run(args, {kEnter});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(MessageBoxText(Shots().back()), "Error opening user dictionary file:  C:\\WORDSCAN.USR\n\a");
    EXPECT_EQ(CountShotsWith("[ Personal Dictionary Entries ]"), 0);
    EXPECT_EQ(m.ReadFile("C:\\MSG.TXT"), "Helo\n");
    EXPECT_FALSE(m.Exists("C:\\MSG.BAK"));
  }
  lock.Release();
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), words);
}

TEST_F(Editor, FileThatCannotBeCreatedOnSaving) {
  m.WriteFile("C:\\WORDSCAN.USR", "APPLE\n");
  m.dos().SetIdleHook([&] {
    if (dev->Text().find("Save Changes?") != std::string::npos)
      m.dos().SetAttributes("C:\\WORDSCAN.USR", dos::kAttrReadOnly);
  });
  pctest::RunResult r = Edit(Join({{kIns}, Text("kiwi"), {kEnter, kEsc, kEnter, kEnter}}));
  EXPECT_EQ(r.code, 0);
  Shot box = ShotWith("Press any key to continue");
  EXPECT_EQ(MessageBoxText(box), "Error creating C:\\WORDSCAN.USR");
  EXPECT_EQ(box.help_category, 500);
  m.dos().SetAttributes("C:\\WORDSCAN.USR", 0);
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), "APPLE\n");
}

// A save that cannot be written whole (a full disk) keeps the old words.
TEST_F(Editor, FailedWriteOnSavingKeepsTheOldFile) {
  std::string old;
  for (int i = 0; i < 300; ++i) old += "WORD" + std::to_string(1000 + i) + "\n";
  m.WriteFile("C:\\WORDSCAN.USR", old);
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1200;
  setrlimit(RLIMIT_FSIZE, &small);
  pctest::RunResult r = Edit(Join({{kIns}, Text("kiwi"), {kEnter, kEsc, kEnter, kEnter}}));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(MessageBoxText(ShotWith("Press any key to continue")), "Error writing C:\\WORDSCAN.USR");
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), old);
  EXPECT_FALSE(m.Exists("C:\\WORDSCAN.$$$"));
}

TEST_F(Editor, SaveLeavesNoWorkFile) {
  m.WriteFile("C:\\WORDSCAN.USR", "PEAR\nAPPLE\n");
  pctest::RunResult r = Edit(Join({{kIns}, Text("kiwi"), {kEnter, kEsc, kEnter}}));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), "APPLE\nKIWI\nPEAR\n");
  EXPECT_FALSE(m.Exists("C:\\WORDSCAN.$$$"));
}

// The work file that a save killed between deleting the old list and
// renaming the new one leaves (or a save whose rename failed) is the whole
// new list: the next start, of the editor or of a check, puts it in place.
// Beside the list it is an unfinished copy, and goes. Either way a line on
// the error stream says what was done.
TEST_F(PersonalFile, AWorkFileLeftByASaveIsFinishedAtStartUp) {
  const std::string put_back =
      "WORDSCAN: the personal dictionary C:\\WORDSCAN.USR was missing; the copy its last save left in "
      "C:\\WORDSCAN.$$$ is now in its place.\n";
  const std::string removed =
      "WORDSCAN: removed C:\\WORDSCAN.$$$, an unfinished copy of the personal dictionary "
      "C:\\WORDSCAN.USR, which is whole.\n";
  struct Case {
    std::vector<std::string> args;
    const char* list;  // the list beside the work file, nullptr for none
    const char* work;
    std::string err, words;
    std::vector<u16> keys;
  } cases[] = {
      {{"-M"}, nullptr, "APPLE\nKIWI\n", put_back, "APPLE\nKIWI\n", {kEsc}},
      {{"C:\\MSG.TXT"}, nullptr, "APPLE\nKIWI\n", put_back, "APPLE\nKIWI\n", {kEnter}},
      {{"-M"}, "APPLE\n", "APPLE\nKI", removed, "APPLE\n", {kEsc}},
      {{"C:\\MSG.TXT"}, "APPLE\nKIWI\n", "APPLE\n", removed, "APPLE\nKIWI\n", {kEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.list ? " beside the list" : " alone"));
    if (m.Exists("C:\\WORDSCAN.USR")) m.dos().Delete("C:\\WORDSCAN.USR");
    m.WriteFile("C:\\WORDSCAN.$$$", c.work);
    if (c.list) m.WriteFile("C:\\WORDSCAN.USR", c.list);
    m.WriteFile("C:\\MSG.TXT", "Kiwi apple\n");
    pctest::RunResult r = Run(c.args, c.keys);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), c.words);
    EXPECT_FALSE(m.Exists("C:\\WORDSCAN.$$$"));
    if (c.args[0] == "-M") {
      EXPECT_EQ(ShotWith("[ Personal Dictionary Entries ]").Has(" kiwi"), c.list == nullptr);
    } else {
      EXPECT_EQ(CountShotsWith("[ Possible Words ]"), 0) << "kiwi is in the list the run took";
      EXPECT_TRUE(ShotWith("words checked").Has("2 words checked, 0 words changed."));
    }
  }
}

// A work file that holds the only whole list and cannot be put in place
// (another station has it open) ends the run before anything is shown: an
// empty list made beside it would have it removed as an unfinished copy.
TEST_F(PersonalFile, AWorkFileThatCannotBePutInPlaceEndsTheRun) {
  m.WriteFile("C:\\WORDSCAN.$$$", "APPLE\nKIWI\n");
  pctest::HeldLock held(m, "C:\\WORDSCAN.$$$", 0, 1);
  ASSERT_TRUE(held.held());
  pctest::RunResult r = Run({"-M"}, {});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err,
            "WORDSCAN did not start: C:\\WORDSCAN.$$$ holds the only complete copy of the personal "
            "dictionary C:\\WORDSCAN.USR, and renaming it failed with DOS error 5.\n");
  EXPECT_EQ(CountShotsWith("Personal Dictionary"), 0);
  held.Release();
  EXPECT_FALSE(m.Exists("C:\\WORDSCAN.USR"));
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.$$$"), "APPLE\nKIWI\n");
}

// Every category the program asks for is in the help file built for it.
TEST_F(Editor, HelpFileHoldsEveryCategory) {
  InstallHelpFile();
  window::Kit& win = m.pc().win();
  win.InitVideo();
  win.DefineHelp("C:\\WORDSCAN.HLP", window::kKeyF1, 0x5F, 0x5F, 0x5E, 0x75, nullptr);
  struct Page {
    int category;
    const char* heading;
  } pages[] = {
      {1, "Checking the Spelling of a Message"}, {10, "Possible Words"},
      {11, "Word not Found"},                    {51, "Your Personal Dictionary"},
      {101, "Deleting a Word"},                  {102, "Saving the Personal Dictionary"},
      {210, "Adding a Word to the Dictionary"},  {500, "Messages"},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.category);
    win.SetHelpCategory(p.category);
    dev->AddKeys({kEsc});
    first_shot = dev->shots.size();
    win.ShowHelp();
    ASSERT_EQ(Shots().size(), 1u);
    EXPECT_TRUE(Shots()[0].Has("[ Help ]"));
    EXPECT_TRUE(Shots()[0].Has(p.heading)) << Shots()[0].Text();
  }
  // F1 in the editor's list shows its page.
  first_shot = dev->shots.size();
  pctest::RunResult r = Edit({kF1, kEsc, kEsc});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(ShotWith("[ Help ]").Has("Your Personal Dictionary"));
}

}  // namespace
}  // namespace wstest
