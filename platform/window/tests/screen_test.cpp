/*
 * Drives the text window layer against a simulated screen and checks the characters, attributes
 * and cursor it leaves there. Window calls take coordinates counted from the interior's top left
 * cell, while the checks on `dev` use absolute screen positions, so expected values are offset by
 * the window's corner plus its border. A window must be open before text goes into it, and the
 * calls act on the active one. The later tests swap the simulated screen for a hand-written
 * device, reached through an opener, to check when the layer opens, feeds, suspends and gives up
 * on a screen.
 */
#include "kit_fixture.h"

namespace wintest {
namespace {

TEST_F(KitTest, SingleBoxWithTitleLineAndShadow) {
  win.InitVideo();
  win.ClearScreen(0x07);
  // Corners are inclusive: columns 10 to 30 less two borders leave 19 inside, and interior (0, 0)
  // is screen (3, 11). The first attribute goes to the border, the second to the interior.
  ASSERT_EQ(win.OpenWindow(2, 10, 6, 30, kBoxSingle, 0x1F, 0x17), 1);
  // Five characters centred in 19 columns leave (19 - 5) / 2 = 7 before them, so the title starts
  // at screen column 11 + 7 = 18.
  win.SetWindowTitle("[ T ]", kTitleCentred, 0x1E);
  win.DrawHorizontalLine(1, 0, 20, kBoxSingle, 0x1F);  // interior is 19 wide
  win.PrintAt(0, 0, 0x17, "abc");
  win.AddWindowShadow(0x08);

  EXPECT_EQ(dev->Line(2), "          ┌───────[ T ]───────┐");
  EXPECT_EQ(dev->Line(3), "          │abc                │");
  EXPECT_EQ(dev->Line(4), "          ├───────────────────┤");
  EXPECT_EQ(dev->Line(5), "          │                   │");
  EXPECT_EQ(dev->Line(6), "          └───────────────────┘");
  EXPECT_EQ(Attrs(2, 10, 8), Repeat("1F", 8));
  EXPECT_EQ(Attrs(2, 18, 5), Repeat("1E", 5));
  EXPECT_EQ(Attrs(3, 11, 19), Repeat("17", 19));
  EXPECT_EQ(Attrs(4, 11, 19), Repeat("1F", 19));
  // Shadow: two columns right from the second row down, and the row below
  // from the third column on; the characters under it stay.
  EXPECT_EQ(Attrs(2, 31, 2), "0707");
  for (int r = 3; r <= 7; ++r) EXPECT_EQ(Attrs(r, 31, 2), "0808") << r;
  EXPECT_EQ(Attrs(7, 10, 2), "0707");
  // Columns 12 to 30 here and 31 to 32 in the loop make 21 shadowed cells, the window's own width
  // moved right by two.
  EXPECT_EQ(Attrs(7, 12, 19), Repeat("08", 19));
  EXPECT_EQ(dev->Line(7), "");
}

TEST_F(KitTest, TheDisplayIsUpdatedWithoutWaitingForAKey) {
  win.OpenWindow(6, 35, 9, 44, kBoxDouble, 0x4F, 0x4F);
  win.PrintCentered(0, 0xCF, "Please");
  // ShownLine reads what has reached the display, not just the cell buffer. Six characters in
  // eight columns leave one blank on either side.
  EXPECT_EQ(dev->ShownLine(7), "                                   ║ Please ║");
  win.CloseWindow();
  EXPECT_EQ(dev->ShownLine(7), "");
}

TEST_F(KitTest, LinesJoinEachKindOfBorder) {
  struct Case {
    int border, line;
    const char* expected;
  } cases[] = {
      {kBoxSingle, kBoxSingle, "├───┤"},
      {kBoxSingle, kBoxDouble, "╞═══╡"},
      {kBoxDouble, kBoxSingle, "╟───╢"},
      {kBoxDouble, kBoxDouble, "╠═══╣"},
  };
  for (const Case& c : cases) {
    win.OpenWindow(0, 0, 3, 4, c.border, 0x07, 0x07);
    win.DrawHorizontalLine(1, 0, 4, c.line, 0x07);
    // Interior row 1 is screen row 2; five cells take in both borders, where the junction
    // characters appear.
    EXPECT_EQ(dev->Cells(2, 0, 5), c.expected);
    win.CloseWindow();
  }
  // A line that touches neither side leaves the border alone; one that is
  // too long stops at the border.
  win.OpenWindow(0, 0, 3, 9, kBoxSingle, 0x07, 0x07);
  win.DrawHorizontalLine(0, 2, 3, kBoxSingle, 0x07);
  win.DrawHorizontalLine(1, 0, 50, kBoxSingle, 0x07);
  EXPECT_EQ(dev->Line(1), "│  ───   │");
  EXPECT_EQ(dev->Line(2), "├────────┤");
}

TEST_F(KitTest, DoubleAndBorderlessWindows) {
  win.OpenWindow(0, 0, 2, 5, kBoxDouble, 0x07, 0x07);
  EXPECT_EQ(dev->Line(0), "╔════╗");
  EXPECT_EQ(dev->Line(2), "╚════╝");
  int h = win.OpenWindow(5, 5, 6, 8, kBoxNone, 0x07, 0x70);
  ASSERT_NE(h, 0);
  // Without a border the whole rectangle is interior: rows 5 to 6 and columns 5 to 8 give 2 by 4,
  // so "abcdef" is cut to four characters.
  EXPECT_EQ(win.WindowRows(), 2);
  EXPECT_EQ(win.WindowColumns(), 4);
  win.PrintAt(0, 0, 0x70, "abcdef");
  EXPECT_EQ(dev->Line(5), "     abcd");
  EXPECT_EQ(win.SetWindowTitle("x", kTitleCentred, 0x07), kWinNoBorder);
  // A single row cannot hold a top and a bottom border. This and the refused opens below return 0
  // and leave the earlier window active.
  EXPECT_EQ(win.OpenWindow(0, 0, 0, 5, kBoxSingle, 0x07, 0x07), 0);
  EXPECT_EQ(win.WindowError(), kWinBadPosition);
  EXPECT_EQ(win.OpenWindow(0, 0, 30, 5, kBoxSingle, 0x07, 0x07), 0);
  EXPECT_EQ(win.OpenWindow(0, 0, 5, 5, 3, 0x07, 0x07), 0);
  EXPECT_EQ(win.WindowError(), kWinBadBox);
  EXPECT_EQ(win.ActiveWindow(), h);
}

TEST_F(KitTest, ClosingGivesBackWhatTheWindowCoveredAndActivatesTheOneBelow) {
  win.ClearScreen(0x13);
  int a = win.OpenWindow(2, 2, 10, 40, kBoxSingle, 0x1F, 0x1F);
  win.PrintAt(3, 3, 0x1F, "under");
  std::string before = Snapshot();

  int b = win.OpenWindow(4, 20, 12, 60, kBoxDouble, 0x4F, 0x4F);
  win.AddWindowShadow(0x08);
  win.PrintAt(0, 0, 0x4F, "over");
  EXPECT_NE(Snapshot(), before);
  // Activating the lower window brings it to the front.
  win.ActivateWindow(a);
  EXPECT_EQ(win.ActiveWindow(), a);
  // Screen (5, 21) is b's interior (0, 0), where "over" was printed; it also lies inside a, which
  // is blank there.
  EXPECT_EQ(dev->Cells(5, 21, 4), "    ") << "a now covers b's text";
  // CloseWindow closes the active window, so b must be in front again or a would be closed
  // instead.
  win.ActivateWindow(b);

  win.CloseWindow();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(win.ActiveWindow(), a);
  win.PrintAt(0, 0, 0x1F, "active");
  EXPECT_EQ(dev->Cells(3, 3, 6), "active");

  win.CloseAllWindows();
  EXPECT_EQ(win.ActiveWindow(), 0);
  // 25 empty rows joined by 24 newlines; the attribute check below shows that the ClearScreen
  // colour came back too.
  EXPECT_EQ(dev->Text(), std::string(24, '\n'));
  EXPECT_EQ(dev->AttrLine(0), Repeat("13", 80));
  EXPECT_EQ(win.CloseWindow(), kWinNoActive);
  EXPECT_EQ(win.ActivateWindow(a), kWinBadHandle);
}

TEST_F(KitTest, TextIsCutAtTheBorder) {
  win.OpenWindow(0, 0, 2, 11, kBoxSingle, 0x07, 0x07);  // 10 columns inside
  win.SetWindowTitle("[ A very long title ]", kTitleCentred, 0x07);
  EXPECT_EQ(dev->Line(0), "┌[ A very l┐");
  win.PrintAt(0, 6, 0x07, "123456789");
  EXPECT_EQ(dev->Line(1), "│      1234│");
  // Centred text that is too wide is refused whole, unlike PrintAt, which cuts it; the row stays
  // as it was.
  EXPECT_EQ(win.PrintCentered(0, 0x07, "12345678901"), kWinTooWide);
  EXPECT_EQ(dev->Line(1), "│      1234│");
  win.PrintCentered(0, 0x70, "mid");
  EXPECT_EQ(dev->Line(1), "│   mid1234│");
  EXPECT_EQ(win.PrintAt(1, 0, 0x07, "x"), kWinBadPosition);
  EXPECT_EQ(win.PrintAt(0, 10, 0x07, "x"), kWinBadPosition);
  win.SetWindowCursor(0, 7);
  // Only columns 7 to 9 remain, so the five-wide field is cut to "ab " and does not run on to the
  // border or the next row.
  win.PutStringPadded("ab", 5);
  EXPECT_EQ(dev->Line(1), "│   mid1ab │");
  EXPECT_EQ(dev->Line(2), "└──────────┘");
}

TEST_F(KitTest, TeletypeObeysControlsWrapsAndScrolls) {
  win.OpenWindow(0, 0, 4, 9, kBoxSingle, 0x07, 0x1F);  // 3 rows of 8
  // CR returns to column 0, so X replaces a. LF also returns to column 0, since 7 lands there
  // although the cursor stood at column 1.
  win.PrintFormatted("ab\rX\n%d\tT", 7);
  EXPECT_EQ(dev->Line(1), "│Xb      │");
  EXPECT_EQ(dev->Line(2), "│7       │");
  EXPECT_EQ(dev->Line(3), "│T       │");  // TAB past the last stop: next row
  int row, col;
  win.GetWindowCursor(&row, &col);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 1);
  // Backspace moves without erasing: the row holds "TT", two steps back reach column 0, and Q
  // replaces only the first T.
  win.PrintFormatted("T\b\bQ\a");
  EXPECT_EQ(dev->Line(3), "│QT      │");
  EXPECT_EQ(dev->Beeps(), 1);
  win.PrintFormatted("\r12345678Z");  // fills the row, wraps, scrolls
  EXPECT_EQ(dev->Line(1), "│7       │");
  EXPECT_EQ(dev->Line(2), "│12345678│");
  EXPECT_EQ(dev->Line(3), "│Z       │");
  EXPECT_EQ(dev->CursorRow(), 3);
  EXPECT_EQ(dev->CursorColumn(), 2);
  EXPECT_EQ(Attrs(3, 1, 8), Repeat("1F", 8));
}

TEST_F(KitTest, TeletypeEscapeSequences) {
  win.OpenWindow(0, 0, 4, 21, kBoxSingle, 0x07, 0x1F);
  // The literals are split after \x1b because A4Eb would otherwise be read as part of the hex
  // escape. A4E sets attribute 4E, N restores the window's own, and G0210 moves to row 2, column
  // 10 in decimal, screen (3, 11). An unknown letter, or a sequence cut short by the end of the
  // text, is printed without its escape.
  win.PrintFormatted("a\x1b" "A4Eb\x1bNc\x1bG0210d\x1bQe\x1b" "A4");
  EXPECT_EQ(dev->Line(1), "│abc                 │");
  EXPECT_EQ(Attrs(1, 1, 3), "1F4E1F");
  EXPECT_EQ(dev->Cells(3, 11, 3), "dQe");
  EXPECT_EQ(dev->Cells(3, 14, 2), "A4");
}

TEST_F(KitTest, CursorCalls) {
  win.GotoRowCol(12, 40);
  int r, c;
  win.GetRowCol(&r, &c);
  EXPECT_EQ(r, 12);
  EXPECT_EQ(c, 40);
  win.HideCursor();
  EXPECT_FALSE(dev->CursorVisible());
  win.ShowCursor();
  EXPECT_TRUE(dev->CursorVisible());
  // An unusual shape first, so that the check proves NormalCursor set it.
  m.pc().bios.SetCursorShape(0x2000);
  win.NormalCursor();
  EXPECT_EQ(m.pc().bios.CursorShape(), 0x0607);
  // A window's cursor is the hardware cursor; closing the last window puts
  // the cursor back where it was when that window opened.
  win.OpenWindow(5, 10, 9, 30, kBoxSingle, 0x07, 0x07);
  win.SetWindowCursor(2, 3);
  // 5 + 1 + 2 = 8 for the row and 10 + 1 + 3 = 14 for the column: corner, border, then interior
  // position.
  EXPECT_EQ(dev->CursorRow(), 8);
  EXPECT_EQ(dev->CursorColumn(), 14);
  EXPECT_EQ(win.SetWindowCursor(3, 0), kWinBadPosition);
  win.CloseWindow();
  EXPECT_EQ(dev->CursorRow(), 12);
  EXPECT_EQ(dev->CursorColumn(), 40);
}

TEST_F(KitTest, ClearAndFill) {
  win.OpenWindow(0, 0, 4, 9, kBoxNone, 0x07, 0x07);
  // The region's corners are inclusive, so (4, 9) is the last cell of this 5 by 10 window; row 5
  // is refused below.
  win.FillWindowRegion(0, 0, 4, 9, 0xB0, 0x13);
  EXPECT_EQ(dev->Line(4), Repeat("░", 10));
  EXPECT_EQ(Attrs(4, 0, 10), Repeat("13", 10));
  EXPECT_EQ(win.FillWindowRegion(0, 0, 5, 9, 'x', 0x07), kWinBadPosition);
  win.ClearWindow(0x31);
  EXPECT_EQ(dev->Line(0), "");
  EXPECT_EQ(Attrs(0, 0, 10), Repeat("31", 10));
  win.PrintFormatted("x");
  // ClearWindow's attribute replaces the one given at opening for later teletype text.
  EXPECT_EQ(Attrs(0, 0, 1), "31");
}

TEST(StringHelpers, PadAndStrip) {
  // The helper pads in place, so the array needs room beyond the text; a width below the length
  // cuts it.
  char text[16] = "abc";
  Kit::PadString(text, 6);
  EXPECT_STREQ(text, "abc   ");
  Kit::PadString(text, 2);
  EXPECT_STREQ(text, "ab");
  char spaced[] = "a b \t ";
  Kit::StripTrailingSpace(spaced);
  EXPECT_STREQ(spaced, "a b");
  char blanks[] = "   ";
  Kit::StripTrailingSpace(blanks);
  EXPECT_STREQ(blanks, "");
}

}  // namespace
}  // namespace wintest

namespace wintest {
namespace {

// A screen device as the host machine hands the kit one.
class HandedScreen : public ScreenDevice {
 public:
  std::vector<u16> keys;
  int shows = 0, sends = 0;
  bool suspended = false;
  // Kept so that a test can run it itself, as a device would while waiting for a key.
  std::function<void()> wait_hook;
  u16 ReadKey() override {
    if (keys.empty()) return 0;
    u16 k = keys.front();
    keys.erase(keys.begin());
    return k;
  }
  bool KeyReady() override { return !keys.empty(); }
  void Show(const ScreenCells&, u16, u16) override { ++shows; }
  void Beep() override {}
  void WaitForKey(const std::function<void()>&) override {}
  void SetWaitHook(std::function<void()> hook) override { wait_hook = std::move(hook); }
  void SendIfDue() override { ++sends; }
  void Suspend() override { suspended = true; }
};

class HandedOpener : public ScreenOpener {
 public:
  bool usable = true;
  int opens = 0;
  // Shared with the test, which can queue keys beforehand and read the counters after the layer
  // has opened it.
  std::shared_ptr<HandedScreen> device = std::make_shared<HandedScreen>();
  bool Usable(std::string* why) override {
    if (!usable && why) *why = "no screen here";
    return usable;
  }
  std::shared_ptr<ScreenDevice> Open() override {
    ++opens;
    return device;
  }
};

TEST(HandedScreen, InitVideoOpensTheDeviceTheMachineWasHanded) {
  pctest::TestMachine m;
  auto opener = std::make_shared<HandedOpener>();
  opener->device->keys = {0x1E61};
  // The opener must be in place before InitVideo, which is what opens the device.
  m.pc().win().UseScreen(opener);
  Kit& win = m.pc().win();
  win.InitVideo();
  EXPECT_EQ(opener->opens, 1);
  EXPECT_EQ(m.pc().bios.Keys(), static_cast<bios::KeyDevice*>(opener->device.get()));
  win.OpenWindow(0, 0, 5, 20, kBoxSingle, 0x1F, 0x1F);
  EXPECT_GT(opener->device->shows, 0);
  EXPECT_EQ(win.GetKey(), 0x1E61);
  // The layer's busy calls send a screen held back; a program that
  // replaces this one gets the terminal back first.
  m.pc().dos.CheckBreak();
  EXPECT_GT(opener->device->sends, 0);
  win.SuspendTerminal();
  EXPECT_TRUE(opener->device->suspended);
  ASSERT_TRUE(opener->device->wait_hook);
  win.InitVideo();
  // InitVideo after a suspend takes up the device already open instead of asking the opener again.
  EXPECT_EQ(opener->opens, 1) << "opened twice";
}

int InterruptedWhileWaitingMain(Pc& pc, int, char**) {
  pc.win().InitVideo();
  pc.dos.RaiseBreak();
  // The device waits for a key and runs its hook meanwhile.
  dynamic_cast<HandedScreen&>(*pc.bios.Keys()).wait_hook();
  // Reached only if the hook returns; the empty output checked by the test shows that the break
  // ended the program inside it.
  pc.dos.Printf("never");
  return 0;
}

int StartsItsScreenMain(Pc& pc, int, char**) {
  pc.win().RequireScreen();
  pc.dos.Printf("never");
  return 0;
}

TEST(HandedScreen, ItsWaitHookActsOnInterruptsAndWithoutOneTheProgramEnds) {
  pctest::TestMachine m;
  auto opener = std::make_shared<HandedOpener>();
  m.pc().win().UseScreen(opener);
  auto r = m.Run(InterruptedWhileWaitingMain, {"PROG"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "");
  pctest::TestMachine n;
  auto none = std::make_shared<HandedOpener>();
  none->usable = false;
  n.pc().win().UseScreen(none);
  r = n.Run(StartsItsScreenMain, {"PROG"});
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.err.find(" needs a terminal: no screen here.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // Usable is asked first, and its reason ends up in the error text; a refusal means Open is not
  // called.
  EXPECT_EQ(none->opens, 0);
}

}  // namespace
}  // namespace wintest
