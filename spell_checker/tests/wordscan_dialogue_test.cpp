// The word dialogue: the one-line editor, the letter case of suggestions,
// the hot keys of the list and the edit box.
#include <cstring>
#include <string>
#include <vector>

#include "module_helpers.h"
#include "wordscan_fixture.h"

namespace wstest {
namespace {

// Drives EditField and ResolveUnknownWord directly, without SpellCheckMain, so the fixture itself
// sets up the windows, help category and suggestion list that the dialogue works on. Each helper
// queues its keys first, then makes the call, and then checks that the script was used up exactly.
class Dialogue : public WordScanTest {
 protected:
  // The text window is opened last and the help category is 1. The dialogue has to leave both
  // current again, which the screen test checks after the call.
  Dialogue() {
    window::Kit& win = m.pc().win();
    win.InitVideo();
    modules::ChangeHelpCategory(m.pc(), 1);
    run.status_window = win.OpenWindow(22, 0, 24, 79, window::kBoxSingle, 0x31, 0x31);
    run.text_window = win.OpenWindow(5, 0, 12, 79, window::kBoxSingle, 0x1F, 0x1F);
  }

  // Runs the editor in a box like the word dialogue's.
  int Edit(char* buffer, int length, int width, const std::vector<u16>& keys) {
    window::Kit& win = m.pc().win();
    // The border takes columns 30 and 77, which leaves columns 31 to 76 of row 13. That is 46
    // cells: a field of 45 characters and one more for the cursor behind the last of them. The box
    // is still open on return, so a caller that loops has to close it.
    win.OpenWindow(12, 30, 14, 77, window::kBoxSingle, 0x2F, 0x2F);
    win.SetWindowCursor(0, 0);
    dev->AddKeys(keys);
    // Shots() starts at this index, so screens of earlier calls in the same test are not counted.
    first_shot = dev->shots.size();
    dev->overruns = 0;
    int result = wordscan::EditField(m.pc(), buffer, length, width);
    // A leftover key means the editor ended too early; an overrun means it wanted more keys than
    // the case expected.
    EXPECT_EQ(dev->KeysLeft(), 0u);
    EXPECT_EQ(dev->overruns, 0);
    return result;
  }

  // The dialogue over the word with these suggestions (as the check run
  // builds the list); answers the word it leaves.
  std::string Resolve(const std::string& word, const std::vector<std::string>& suggestions,
                      const std::vector<u16>& keys) {
    // Clears the suggestions of the previous call, since one test calls this several times on the
    // same run.
    std::memset(run.engine.SuggestionSlots, 0, sizeof run.engine.SuggestionSlots);
    std::strcpy(run.engine.SuggestionSlots[0], "(edit)");
    // The list holds pointers into the engine's slots, not copies. Slot 0 is the "(edit)" entry,
    // so suggestion i goes to slot i + 1, and a null pointer ends the list.
    items.assign(1, run.engine.SuggestionSlots[0]);
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
      std::strcpy(run.engine.SuggestionSlots[i + 1], suggestions[i].c_str());
      items.push_back(run.engine.SuggestionSlots[i + 1]);
    }
    items.push_back(nullptr);
    dev->AddKeys(keys);
    first_shot = dev->shots.size();
    std::string result = word;
    dev->overruns = 0;
    wordscan::ResolveUnknownWord(run, result, items.data());
    EXPECT_EQ(dev->KeysLeft(), 0u);
    EXPECT_EQ(dev->overruns, 0);
    return result;
  }

  // Built from the machine in the base class, which is constructed before this member and
  // destroyed after it.
  wordscan::WordScanRun run{m.pc()};
  std::vector<char*> items;
};

TEST_F(Dialogue, EditFieldKeys) {
  // Exactly as long as the field, so the cases using it test a field with no room left; the next
  // string is five characters too long.
  const std::string full(45, 'f');
  const std::string fifty = std::string(45, 'a') + "bcdef";
  struct Case {
    const char* what;
    std::string text;
    std::vector<u16> keys;
    std::string result;
    int code;
  } cases[] = {
      {"End, then typing", "Helo", Join({{window::kKeyEnd}, Text("x"), {kEnter}}), "Helox", 0},
      {"typing at the start inserts", "Helo", Join({Text("a"), {kEnter}}), "aHelo", 0},
      {"Right moves, typing inserts", "Helo",
       Join({{window::kKeyRight, window::kKeyRight}, Text("X"), {kEnter}}), "HeXlo", 0},
      {"Del at the cursor", "Helo",
       {window::kKeyEnd, window::kKeyLeft, window::kKeyLeft, kDel, kEnter}, "Heo", 0},
      {"Backspace before the cursor", "Helo", {window::kKeyEnd, window::kKeyBackspace, kEnter},
       "Hel", 0},
      {"Backspace at the start does nothing", "Helo", {window::kKeyBackspace, kEnter}, "Helo", 0},
      {"any key with character 08h is Backspace", "Helo", {window::kKeyEnd, 0x2308, kEnter}, "Hel",
       0},
      {"Home after End", "Helo", Join({{window::kKeyEnd, window::kKeyHome}, Text("-"), {kEnter}}),
       "-Helo", 0},
      {"Ctrl-Y empties the field", "Helo", {kCtrlY, kEnter}, "", 0},
      {"Esc empties and answers 1", "Helo", {kEsc}, "", 1},
      {"trailing blanks are removed", "Helo", Join({{window::kKeyEnd}, Text("  "), {kEnter}}),
       "Helo", 0},
      {"keys outside the table are ignored", "Helo", {window::kKeyF5, 0x0081, 0x1E01, kEnter},
       "Helo", 0},
      {"a longer word is cut to the field", fifty, {kEnter}, std::string(45, 'a'), 0},
      {"a full field refuses a character at its end", full,
       Join({{window::kKeyEnd}, Text("z"), {kEnter}}), full, 0},
      {"typing into a full field pushes its last character out", full, Join({Text("z"), {kEnter}}),
       "z" + full.substr(0, 44), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[wordscan::kEditBufferSize] = {};
    // At most 99 characters and the terminating zero are copied.
    std::strcpy(buffer, c.text.substr(0, 99).c_str());
    EXPECT_EQ(Edit(buffer, 45, 45, c.keys), c.code);
    EXPECT_EQ(std::string(buffer), c.result);
    // Besides being the return value, the outcome can be read from the window kit: 1 after Esc, 0
    // after Enter.
    EXPECT_EQ(m.pc().win().WindowError(), c.code);
    m.pc().win().CloseWindow();
  }
}

TEST_F(Dialogue, EditFieldScrollsANarrowField) {
  char buffer[wordscan::kEditBufferSize] = "abcdefgh";
  // A field of 10 characters shown in 5 columns: End shows the tail.
  EXPECT_EQ(Edit(buffer, 10, 5, {window::kKeyEnd, window::kKeyLeft, window::kKeyHome, kEnter}), 0);
  // Each picture is taken before its key acts, so shots[1] shows the effect of End, the first key.
  std::vector<Shot> shots = Shots();
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_EQ(shots[0].Raw(13, 31, 36), "abcde ") << "the first 5 characters, then the box";
  // Behind the 8 characters the cursor needs a cell of its own. The 5 columns therefore show
  // positions 4 to 8, and the cursor stands at 31 + 4 = 35.
  EXPECT_EQ(shots[1].Raw(13, 31, 35), "efgh ");
  EXPECT_EQ(shots[1].cursor_column, 35);
  EXPECT_EQ(shots[2].Raw(13, 31, 35), "efgh ") << "Left inside the shown part moves the cursor";
  EXPECT_EQ(shots[2].cursor_column, 34);
  EXPECT_EQ(shots[3].Raw(13, 31, 35), "abcde");
  EXPECT_EQ(shots[3].cursor_column, 31);
  EXPECT_STREQ(buffer, "abcdefgh");

  // If Esc still ended the editor, the result would be 1, the text would be emptied and Enter
  // would be left unread.
  m.pc().win().EscAllowed(false);
  std::strcpy(buffer, "word");
  EXPECT_EQ(Edit(buffer, 45, 0, {kEsc, kEnter}), 0) << "Esc is ignored where it is not allowed";
  EXPECT_STREQ(buffer, "word");
}

// Capitals follow the word position by position. For McDONALD and MACDONALDS, the c at position 1
// makes the A small, D to D at positions 2 to 7 keep CDONAL in capitals, and the last two letters,
// past the end of the word, become small. A word without small letters, such as H2O, leaves the
// whole suggestion in capitals.
TEST_F(Dialogue, SuggestionsTakeTheLetterCaseOfTheWord) {
  struct Case {
    const char* word;
    const char* suggestion;
    const char* shown;
  } cases[] = {
      {"Teh", "THE", "The"},
      {"JOHNN'S", "JOHN'S", "JOHN'S"},
      {"H2O", "HELLO", "HELLO"},
      {"McDONALD", "MCDONALD", "McDONALD"},
      {"McDONALD", "MACDONALDS", "MaCDONALds"},
      {"helo'", "HELLO'", "hello'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // Down moves from "(edit)" to the suggestion, and Enter takes it.
    EXPECT_EQ(Resolve(c.word, {c.suggestion}, {kDown, kEnter}), c.shown);
    EXPECT_STREQ(items[0], "(edit)");
    EXPECT_FALSE(run.abort_requested);
  }
}

TEST_F(Dialogue, ScreensStatusLinesAndHelpCategories) {
  // The first Enter chooses "(edit)" and opens the box; the second accepts the text unchanged.
  // This gives one picture of the list and one of the box.
  EXPECT_EQ(Resolve("Helo", {"HELLO"}, {kEnter, kEnter}), "Helo");
  std::vector<Shot> shots = Shots();
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_NE(shots[0].lines[23].find("F1=Help    Esc=Skip    Enter=Select     F10=Exit"),
            std::string::npos);
  EXPECT_EQ(shots[0].help_category, 10);
  const Shot& edit = shots[1];
  EXPECT_NE(edit.lines[12].find("[ Word not Found:  Helo ]"), std::string::npos);
  EXPECT_EQ(edit.Attr(12, 30), "2F");
  EXPECT_EQ(edit.Raw(13, 31, 35), "Helo ");
  EXPECT_EQ(edit.Attr(13, 31), "2F");
  EXPECT_EQ(edit.cursor_row, 13);
  EXPECT_EQ(edit.cursor_column, 35) << "the cursor starts behind the word";
  EXPECT_TRUE(edit.cursor_visible);
  EXPECT_NE(edit.lines[23].find(
                "F1=Help    Esc=Skip    Enter=Accept   Ins=Add to Dictionary    F10=Abort"),
            std::string::npos);
  EXPECT_EQ(edit.help_category, 11);
  // Row 15 lies just below the box, whose bottom border is row 14.
  EXPECT_EQ(edit.Attr(15, 33), "08") << "the box's shadow";

  // From here on the live screen is read, not a picture, because no key is read after the dialogue
  // closes.
  EXPECT_NE(dev->Line(23).find("F10=Abort"), std::string::npos);
  EXPECT_EQ(dev->Line(23).find("F1=Help"), std::string::npos);
  EXPECT_EQ(m.pc().win().HelpCategory(), 1) << "the run's category is current again";
  EXPECT_EQ(m.pc().win().ActiveWindow(), run.text_window);
  EXPECT_FALSE(dev->CursorVisible());
}

TEST_F(Dialogue, HotKeysOfTheListAndTheEditBox) {
  m.WriteFile("C:\\WORDSCAN.USR", "");
  // The start-up code does not run here, so the test opens the personal dictionary itself; the
  // word added below is written through this handle.
  ASSERT_EQ(m.dos().Open("C:\\WORDSCAN.USR", dos::kOpenReadWrite | dos::kShareDenyWrite,
                         &run.personal_handle),
            0);
  run.personal_open = true;

  // Ins in the list only opens the edit box; Enter there keeps the word.
  EXPECT_EQ(Resolve("Helo", {"HELLO"}, {kDown, kIns, kEnter}), "Helo");
  EXPECT_EQ(CountShotsWith("Word not Found"), 1);
  EXPECT_EQ(run.user_words.count, 0);

  // Ins in the edit box takes the text and adds it.
  EXPECT_EQ(Resolve("Helo", {"HELLO"}, Join({{kEnter}, Text("x"), {kIns}})), "Helox");
  // Stops the test here if nothing was added, because the next line reads entry 0. The word is
  // held in small letters in memory but written to the file in capitals.
  ASSERT_EQ(run.user_words.count, 1);
  EXPECT_STREQ(run.user_words.entries[0].get(), "helox");

  // Esc skips, even after editing; nothing is added.
  EXPECT_EQ(Resolve("Helo", {"HELLO"}, Join({{kEnter}, Text("x"), {kEsc}})), "Helo");
  EXPECT_EQ(Resolve("Helo", {"HELLO"}, {kEsc}), "Helo");
  EXPECT_EQ(run.user_words.count, 1);
  EXPECT_FALSE(run.abort_requested);

  // F10 in the list or in the edit box aborts and keeps the word.
  EXPECT_EQ(Resolve("Helo", {"HELLO"}, {kDown, kF10}), "Helo");
  EXPECT_TRUE(run.abort_requested);
  // Cleared so that the next check depends on F10 in the edit box alone.
  run.abort_requested = false;
  EXPECT_EQ(Resolve("Helo", {"HELLO"}, Join({{kEnter}, Text("x"), {kF10}})), "Helo");
  EXPECT_TRUE(run.abort_requested);
  EXPECT_EQ(run.user_words.count, 1);

  m.dos().Close(run.personal_handle);
  run.personal_open = false;
  EXPECT_EQ(m.ReadFile("C:\\WORDSCAN.USR"), "HELOX\n");
  // The hot keys are gone once the dialogue is over.
  dev->AddKeys({kIns, kEnter});
  // Ins has to arrive as an ordinary key, followed by the Enter queued behind it.
  EXPECT_EQ(m.pc().win().GetKey(), kIns);
  EXPECT_EQ(m.pc().win().GetKey(), kEnter);
}

}  // namespace
}  // namespace wstest
