/*
 * Opens the help window with scripted keys and compares what it showed at each wait for a key.
 * SetUp writes a built help file to the test machine and installs an idle hook that records the
 * page text and the footer whenever a window is open. Help then sends F1, the test's keys and a
 * final 'z' that must come out of GetKey untouched. Tests that need damaged or exactly sized files
 * put the bytes together with RawHelp and call Define again with the new file name.
 */
#include "helpbuild.h"
#include "kit_fixture.h"

namespace wintest {
namespace {

// Category 1 has three pages, so paging has a first, a middle and a last page to stop at. The
// topics numbered 0 are reached by name through references, and topic 7 has no text at all.
const char kSource[] =
    "@title Test help\n"
    "@topic 1 Start\n"
    "First page of start.\n"
    "See ^PRINTING^ or ^Lost^; ^^ is a caret.\n"
    "@page\n"
    "Middle page.\n"
    "@page\n"
    "Last page.\n"
    "@topic 0 printing\n"
    "How to print.\n"
    "@topic 1 Shadowed\n"
    "Never shown: the first record of a number wins.\n"
    "@topic 0 Lost\n"
    "Renamed away below.\n"
    "@topic 7 Empty\n";

// A help file by hand: the first line, then index records and texts.
struct Record {
  // Written as two bytes, low byte first.
  int category;
  std::string name;
  std::string text;
};
// An index record takes 36 bytes: 2 for the category, 30 for the name and 4 for the text's offset.
// The texts begin after the first line, the records and one closing record. With "*I\n" and a
// single record that is 3 + 36 * 2 = 75.
std::string RawHelp(const std::string& first_line, const std::vector<Record>& records) {
  std::string index, texts;
  std::size_t base = first_line.size() + 36 * (records.size() + 1);
  for (const Record& r : records) {
    index += static_cast<char>(r.category & 0xFF);
    index += static_cast<char>(r.category >> 8);
    std::string name = r.name;
    // Pads with NULs or cuts to 30 bytes; any other length would shift the records that follow.
    name.resize(30, '\0');
    index += name;
    std::uint32_t at = static_cast<std::uint32_t>(base + texts.size());
    // The offset counts from the start of the file and is stored low byte first: 75 becomes 4B 00
    // 00 00.
    for (int i = 0; i < 4; ++i) index += static_cast<char>(at >> (8 * i));
    texts += r.text;
  }
  // The closing record is 36 bytes long as well, which the + 1 in base accounts for.
  index += std::string(32, '\0') + "\xFF\xFF\xFF\xFF";
  return first_line + index + texts;
}

class HelpTest : public KitTest {
 protected:
  std::vector<std::string> screens;  // the help window's text rows at each key wait
  // Filled together with screens, so the same index in both means the same key wait.
  std::vector<std::string> footers;

  void SetUp() override {
    auto built = helpbuild::Build(kSource);
    ASSERT_TRUE(built.ok);
    std::string bytes = built.bytes;
    // The NUL is part of the search: it matches the padded name in the index, while the reference
    // in the page text is followed by a caret.
    std::size_t lost = bytes.find(std::string("Lost\0", 5), 40);
    ASSERT_NE(lost, std::string::npos);
    // The new name has the same length, so the offsets in the index still hold.
    bytes.replace(lost, 4, "Gone");  // the index record, not the reference
    m.WriteFile("C:\\HELP\\TEST.HLP", bytes);
    Define("C:\\HELP\\TEST.HLP");
    win.KeyIdleHook([this] {
      if (win.ActiveWindow() == 0) return;  // waits outside help
      std::string text;
      // These are the rows and columns inside the border. Blank rows are dropped and the others
      // joined with '|', so this record does not tell on which row a text stood.
      for (int r = 4; r <= 20; ++r) {
        std::string line = dev->Cells(r, 9, 62);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) text += (text.empty() ? "" : "|") + line;
      }
      screens.push_back(text);
      footers.push_back(dev->Cells(21, 60, 9));
    });
  }
  // As the attribute test shows, 5F is ordinary text, 5E a reference and 75 the current reference.
  // The hook adds the shadow to the help window.
  void Define(const char* file) {
    win.DefineHelp(file, kKeyF1, 0x5F, 0x5F, 0x5E, 0x75, [this] { win.AddWindowShadow(0x08); });
  }
  // F1, then the keys, then a key that GetKey must return afterwards.
  void Help(std::vector<u16> keys) {
    // Help({kKeyEsc}) queues F1, Esc, 'z'. If help closed too early, GetKey would return one of
    // its leftover keys; if it read too much, the 'z' would be gone.
    keys.insert(keys.begin(), kKeyF1);
    keys.push_back('z');
    dev->AddKeys(keys);
    EXPECT_EQ(win.GetKey(), 'z');
    EXPECT_EQ(dev->KeysLeft(), 0u);
  }
};

std::string Border(int n) { return Repeat("─", n); }

TEST_F(HelpTest, PagesFootersAndPageTurnsThatChangeNothing) {
  win.SetHelpCategory(1);
  // Six keys make six recorded waits, each showing the page before its key acts. PgUp on the first
  // page and the third PgDn on the last one repeat the page already there.
  Help({kKeyPgUp, kKeyPgDn, kKeyPgDn, kKeyPgDn, kKeyPgUp, kKeyEsc});
  const std::string first = "First page of start.|See PRINTING or Lost; ^ is a caret.";
  EXPECT_EQ(screens, (std::vector<std::string>{first, first, "Middle page.", "Last page.",
                                               "Last page.", "Middle page."}));
  EXPECT_EQ(footers, (std::vector<std::string>{Border(5) + "PgDn", Border(5) + "PgDn",
                                               "PgUp/PgDn", Border(5) + "PgUp",
                                               Border(5) + "PgUp", "PgUp/PgDn"}));
}

TEST_F(HelpTest, HelpWindowAndReferenceAttributes) {
  win.SetHelpCategory(1);
  win.ShowCursor();
  bool checked = false;
  win.KeyIdleHook([&] {
    if (win.ActiveWindow() == 0) return;
    checked = true;
    // The title sits in the middle of 64 cells: 1 + 27 + 8 + 27 + 1.
    EXPECT_EQ(dev->Cells(3, 8, 64), "┌" + Border(27) + "[ Help ]" + Border(27) + "┐");
    EXPECT_EQ(Attrs(3, 8, 1), "5F");
    // The right border is in column 71, so these two cells lie in the shadow beside the window.
    EXPECT_EQ(Attrs(10, 72, 2), "0808");
    // The carets take up no cells: "See " fills columns 9-12, PRINTING starts at 13, and Lost at
    // 13 + 8 + 4 = 25.
    EXPECT_EQ(dev->Cells(5, 13, 8), "PRINTING");
    EXPECT_EQ(Attrs(5, 13, 8), Repeat("75", 8));  // the current reference
    EXPECT_EQ(Attrs(5, 25, 4), Repeat("5E", 4));
    EXPECT_EQ(Attrs(5, 9, 4), Repeat("5F", 4));
    EXPECT_FALSE(dev->CursorVisible());
  });
  // Holds text and attributes, so the comparison after help also catches a shadow or colour left
  // behind.
  std::string before = Snapshot();
  Help({kKeyEsc});
  EXPECT_TRUE(checked);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(dev->CursorVisible());
  EXPECT_EQ(win.HelpCategory(), 1);
}

TEST_F(HelpTest, KeysReadByTheHelpWindowAreItsOwn) {
  // A hot key of the dialogue behind the help window neither runs nor
  // leaves its pass-on key behind: F10 and Ins inside help only turn no
  // page, and the key after help comes through unchanged.
  int f10 = 0, ins = 0;
  win.SetHotKey(kKeyF10, [&] { ++f10; }, kKeyEnter);
  win.SetHotKey(kKeyIns, [&] { ++ins; }, kKeyEnter);
  win.SetHelpCategory(1);
  Help({kKeyF10, kKeyIns, kKeyPgDn, kKeyEsc});
  EXPECT_EQ(f10, 0);
  EXPECT_EQ(ins, 0);
  // The waits come before F10, Ins, PgDn and Esc, so the page turned by PgDn is the fourth entry.
  ASSERT_EQ(screens.size(), 4u);
  EXPECT_EQ(screens[3], "Middle page.");
  // Outside help they are hot keys again.
  dev->AddKeys({kKeyF10});
  EXPECT_EQ(win.GetKey(), kKeyEnter);
  EXPECT_EQ(f10, 1);
}

TEST_F(HelpTest, CrossReferencesByNameInAnyCase) {
  win.SetHelpCategory(1);
  // Enter on PRINTING (the index says "printing"): its single page.
  Help({kKeyEnter, kKeyEsc});
  // The first entry is the page with the references, the second the topic that Enter opened.
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[1], "How to print.");
  EXPECT_EQ(footers[1], Border(9));

  // Right moves to Lost, whose record is gone: the message, then the
  // category again from its first page; 'p' jumps back to PRINTING.
  screens.clear();
  // Entry 2 is the message, which 'x' merely dismisses. Entry 3 is the first page again, entry 4
  // the page after PgDn, and the last one the topic opened by 'p' and Enter.
  Help({kKeyRight, kKeyEnter, 'x', kKeyPgDn, kKeyPgUp, 'p', kKeyEnter, kKeyEsc});
  EXPECT_EQ(screens[2], "Help category not found:  Lost|Press a key to continue.");
  EXPECT_EQ(screens[3].substr(0, 20), "First page of start.");
  EXPECT_EQ(screens[4], "Middle page.");
  EXPECT_EQ(screens.back(), "How to print.");
}

TEST_F(HelpTest, FailuresAreShownInTheHelpWindow) {
  win.SetHelpCategory(7);  // text starts with *E: empty, single page
  Help({kKeyPgDn, kKeyEsc});
  EXPECT_EQ(screens, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(footers[0], Border(9));

  screens.clear();
  win.SetHelpCategory(99);
  // The key that dismisses the message also ends help, as there is no page to go back to; the 'z'
  // then reaches GetKey.
  Help({'k'});
  EXPECT_EQ(screens, (std::vector<std::string>{"Help category not found:  99|Press a key to continue."}));

  screens.clear();
  win.SetHelpCategory(0);
  Help({'k'});
  EXPECT_EQ(screens, (std::vector<std::string>{"No help category defined.|Press a key to continue."}));

  // Category 0 takes the nearest non-zero category on the stack.
  screens.clear();
  // The stack ends up as 7, 0 with 0 current. The search passes over the 0 and finds 7, whose page
  // is blank, so no message appears.
  win.SetHelpCategory(7);
  win.PushHelpCategory();
  win.SetHelpCategory(0);
  win.PushHelpCategory();
  Help({kKeyEsc});
  EXPECT_EQ(screens, (std::vector<std::string>{""}));

  screens.clear();
  Define("C:\\NOPE.HLP");
  win.SetHelpCategory(1);
  Help({'k'});
  EXPECT_EQ(screens,
            (std::vector<std::string>{"Help file not found:  C:\\NOPE.HLP|Press a key to continue."}));
}

TEST_F(HelpTest, BadFilesCostOnlyTheHelp) {
  const std::string not_found = "Help category not found:  1|Press a key to continue.";
  std::string good = RawHelp("*i lower case\n", {{1, "A", "Text A\n*E\n"}});
  // The first line of good is 14 bytes long, so substr(14) starts at the index. Cutting at 14 + 20
  // ends inside the record. Cutting at 14 + 36 + 10 keeps the record, but its text offset, 14 + 72
  // = 86, lies beyond the 60 bytes left, and the page comes up blank.
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"lower-case *i", good, "Text A"},
      {"no *I line", "XI\n" + good.substr(14), not_found},
      {"empty file", "", not_found},
      {"cut in a record", good.substr(0, 14 + 20), not_found},
      {"index cut after its record: the text lies past the end", good.substr(0, 14 + 36 + 10),
       ""},
      {"31 references",
       RawHelp("*I\n", {{1, "A", Repeat("^r^ ", 15) + "\n" + Repeat("^s^ ", 16) + "\n*E\n"}}),
       Repeat("r ", 14) + "r|" + Repeat("s ", 15) + "s"},
  };
  for (const Case& c : cases) {
    m.WriteFile("C:\\BAD.HLP", c.bytes);
    Define("C:\\BAD.HLP");
    win.SetHelpCategory(1);
    screens.clear();
    // Esc fits both outcomes: it closes a page and dismisses a message.
    Help({kKeyEsc});
    ASSERT_FALSE(screens.empty()) << c.what;
    EXPECT_EQ(screens.front(), c.shown) << c.what;
  }
}

TEST_F(HelpTest, HelpKeyIsSwallowedInsideDialogues) {
  const char* const items[] = {"one", "two", "three", nullptr};
  win.SetHelpCategory(1);
  // Help takes F1 and the Esc after it. The list sees Down, Down, Enter and returns 2; had the Esc
  // reached it, the result would be -1.
  dev->AddKeys({kKeyDown, kKeyF1, kKeyEsc, kKeyDown, kKeyEnter});
  EXPECT_EQ(win.PickFromList(5, 5, 9, 20, kBoxSingle, 0x07, 0x07, 0x70, items, 0, nullptr), 2);
  EXPECT_EQ(win.WindowError(), kWinOk);
}

TEST_F(HelpTest, CategoryIsKeptPerWindow) {
  int a = win.OpenWindow(0, 0, 5, 20, kBoxSingle, 0x07, 0x07);
  win.SetHelpCategory(10);
  int b = win.OpenWindow(8, 0, 12, 20, kBoxSingle, 0x07, 0x07);
  EXPECT_EQ(win.HelpCategory(), 10) << "a new window starts with the current category";
  win.SetHelpCategory(20);
  // Window a still has 10, although 20 was set while b was active.
  win.ActivateWindow(a);
  EXPECT_EQ(win.HelpCategory(), 10);
  win.ActivateWindow(b);
  EXPECT_EQ(win.HelpCategory(), 20);
  // Push and pop change the current category, not the window's.
  win.PushHelpCategory();
  win.SetHelpCategory(30);
  EXPECT_EQ(win.PopHelpCategory(), 0);
  EXPECT_EQ(win.HelpCategory(), 20);
  win.SetHelpCategory(30);
  // Pushes 30, then sets 40, which b keeps. The pop makes 30 current without touching b's 40, so
  // going to a and back brings 40 up again.
  win.PushHelpCategory();
  win.SetHelpCategory(40);
  win.PopHelpCategory();
  EXPECT_EQ(win.HelpCategory(), 30);
  win.ActivateWindow(a);
  win.ActivateWindow(b);
  EXPECT_EQ(win.HelpCategory(), 40);
  win.CloseWindow();
  EXPECT_EQ(win.HelpCategory(), 10);
  // Both pushes have been popped by now; the count of 20 below relies on starting from an empty
  // stack.
  EXPECT_EQ(win.PopHelpCategory(), kWinStackEmpty);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(win.PushHelpCategory(), 0);
  EXPECT_EQ(win.PushHelpCategory(), kWinStackFull);
}

}  // namespace
}  // namespace wintest

namespace wintest {
namespace {

// The help window shows 17 rows of 62 columns: a page of 17 lines, and a
// line of the full width, stand as written; an 18th line scrolls.
TEST_F(HelpTest, FullPagesAndFullWidthLinesFitTheWindow) {
  // Keeps blank rows, unlike the hook in SetUp, so entry 0 is screen row 4 and entry 16 is row 20.
  auto rows = [this] {
    std::vector<std::string> out;
    for (int r = 4; r <= 20; ++r) {
      std::string line = dev->Cells(r, 9, 62);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out.push_back(line);
    }
    return out;
  };
  // As wide as the window. If filling the last column moved down a row and the line end did so
  // again, "Next" would not be on the second row.
  std::string wide(62, 'w');
  std::string page, expected_last;
  // Sixteen lines, so a case fills the window by adding one more; adding two pushes "Row 1" off
  // the top.
  for (int i = 1; i <= 16; ++i) page += "Row " + std::to_string(i) + "\n";
  struct Case {
    const char* what;
    std::string text;
    std::string first, second, last;
  } cases[] = {
      {"17 lines, a reference on the last", page + "See ^Start^.\n*E\n", "Row 1", "Row 2",
       "See Start."},
      {"17 lines, the last one full width", page + wide + "\n*E\n", "Row 1", "Row 2", wide},
      {"a full-width line first", wide + "\nNext\n*E\n", wide, "Next", ""},
      {"18 lines scroll", page + "Row 17\nRow 18\n*E\n", "Row 2", "Row 3", "Row 18"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> shown;
    // The hook refers to this pass's shown, so it is set anew for each case. It keeps the first
    // wait inside help and ignores later ones.
    win.KeyIdleHook([&] {
      if (win.ActiveWindow() != 0 && shown.empty()) shown = rows();
    });
    m.WriteFile("C:\\FULL.HLP", RawHelp("*I\n", {{1, "Start", c.text}}));
    Define("C:\\FULL.HLP");
    win.SetHelpCategory(1);
    Help({kKeyEsc});
    ASSERT_EQ(shown.size(), 17u) << c.what;
    EXPECT_EQ(shown[0], c.first) << c.what;
    EXPECT_EQ(shown[1], c.second) << c.what;
    EXPECT_EQ(shown[16], c.last) << c.what;
  }
  // The reference on the 17th row is selected where it stands.
  m.WriteFile("C:\\FULL.HLP", RawHelp("*I\n", {{1, "Start", page + "See ^Start^.\n*E\n"}}));
  bool checked = false;
  win.KeyIdleHook([&] {
    if (win.ActiveWindow() == 0 || checked) return;
    checked = true;
    EXPECT_EQ(dev->Cells(20, 13, 5), "Start");
    EXPECT_EQ(Attrs(20, 13, 5), Repeat("75", 5));
    EXPECT_EQ(Attrs(20, 9, 4), Repeat("5F", 4));
  });
  // File name and category are still those of the last case. The expected text appears only if F1
  // reads the file's new contents.
  Help({kKeyEsc});
  EXPECT_TRUE(checked);

  // What the builder accepts (CR LF line ends) is shown the same way.
  std::string source = "@topic 1 Start\n";
  for (int i = 1; i <= 16; ++i) source += "Row " + std::to_string(i) + "\n";
  source += wide + "\n";
  auto built = helpbuild::Build(source);
  ASSERT_TRUE(built.ok);
  m.WriteFile("C:\\FULL.HLP", built.bytes);
  std::vector<std::string> shown;
  win.KeyIdleHook([&] {
    if (win.ActiveWindow() != 0 && shown.empty()) shown = rows();
  });
  Help({kKeyEsc});
  ASSERT_EQ(shown.size(), 17u);
  EXPECT_EQ(shown[0], "Row 1");
  EXPECT_EQ(shown[16], wide);
}

}  // namespace
}  // namespace wintest
