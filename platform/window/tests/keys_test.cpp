/*
 * Checks how the kit takes in keys: the order of its key sources, polling, hot keys, and the
 * dialogues that read keys themselves. A test queues its input before the call, because the
 * scripted device never blocks, and then compares the result with the keys left over. Where the
 * screen matters during a dialogue, the idle hook looks at it, since the dialogue has closed by
 * the time the call returns.
 */
#include "kit_fixture.h"

namespace wintest {
namespace {

TEST_F(KitTest, QueuedKeysComeBeforeTheKeyboardAndTheIdleHookRunsWhileWaiting) {
  int idle = 0;
  win.KeyIdleHook([&] { ++idle; });
  dev->AddKeys({kKeyF2});
  win.StuffKey(kKeyHome);
  win.StuffString("ab");
  EXPECT_EQ(win.GetKey(), kKeyHome);
  // The low byte is the character ('a' is 0x61) and the high byte its scan code.
  EXPECT_EQ(win.GetKey(), 0x1E61);
  EXPECT_EQ(win.GetKey(), 0x3062);
  // Stuffed keys are returned without a wait, so the hook has not run yet.
  EXPECT_EQ(idle, 0);
  EXPECT_EQ(win.GetKey(), kKeyF2);
  EXPECT_EQ(idle, 1);
  // A script that has run out reads as Esc.
  EXPECT_EQ(win.GetKey(), kKeyEsc);
}

TEST_F(KitTest, KeyPendingSeesQueuedAndTypedAheadKeysOnly) {
  dev->AddKeys({'x'});
  EXPECT_FALSE(win.KeyPending());
  EXPECT_EQ(win.GetKey(), 'x');
  dev->TypeAhead({kKeyF10});
  EXPECT_TRUE(win.KeyPending());
  EXPECT_EQ(win.GetKey(), kKeyF10);
  win.StuffKey(kKeyEnter);
  EXPECT_TRUE(win.KeyPending());
}

TEST_F(KitTest, APollThatFindsNoKeyDrawsNothing) {
  win.InitVideo();
  win.OpenWindow(5, 0, 12, 79, kBoxSingle, 0x1F, 0x1F);
  win.PrintAt(0, 0, 0x1F, "word");
  // The baseline is taken after the window and the word are drawn, yet the ten polls must not add
  // a show.
  int shows = dev->Shows();
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(win.KeyPending());
  EXPECT_EQ(dev->Shows(), shows);
  // A change is shown once, at the poll after it at the latest; writing
  // what a cell already holds is no change.
  win.PrintAt(0, 0, 0x71, "word");
  EXPECT_FALSE(win.KeyPending());
  // Changing the attribute alone counts as a change, though the text is the same.
  EXPECT_EQ(dev->Shows(), shows + 1);
  EXPECT_EQ(dev->ShownLine(6), "│word" + Repeat(" ", 74) + "│");
  win.PrintAt(0, 0, 0x71, "word");
  EXPECT_FALSE(win.KeyPending());
  EXPECT_EQ(dev->Shows(), shows + 1);
}

TEST_F(KitTest, HotKeysRunTheirHandlerAndPassOnAnotherKeyOrNone) {
  int ins = 0, del = 0;
  win.SetHotKey(kKeyIns, [&] { ++ins; }, kKeyEnter);
  win.SetHotKey(kKeyDel, [&] { ++del; }, 0);
  dev->AddKeys({kKeyIns, kKeyDel, 'q', kKeyIns});
  EXPECT_EQ(win.GetKey(), kKeyEnter);
  EXPECT_EQ(ins, 1);
  // With 0 as the pass-on key, the same GetKey call goes on to the next key after running the
  // handler.
  EXPECT_EQ(win.GetKey(), 'q');  // Del was swallowed
  EXPECT_EQ(del, 1);
  win.SetHotKey(kKeyIns, nullptr, 0);  // removed
  EXPECT_EQ(win.GetKey(), kKeyIns);
  EXPECT_EQ(ins, 1);
  // Hot keys apply in the dialogues' own key reads too.
  win.SetHotKey(kKeyF10, [&] { ++ins; }, 'n');
  dev->AddKeys({kKeyF10});
  // The handler runs first, then 'n' stands in for F10 and is matched against the set.
  EXPECT_EQ(win.WaitKeyFromSet("YyNn", 'Y'), 'N');
  EXPECT_EQ(ins, 2);
}

TEST_F(KitTest, WaitKeyFromSet) {
  struct Case {
    std::vector<u16> keys;
    int expected;
    int error;
  } cases[] = {
      {{'y'}, 'Y', kWinOk},
      {{'N'}, 'N', kWinOk},
      {{kKeyEnter}, 'Y', kWinOk},
      {{'x', kKeyF1, kKeyCtrlEnter, 'n'}, 'N', kWinOk},  // other keys are ignored
      {{kKeyEsc}, 0, kWinEsc},
  };
  for (const Case& c : cases) {
    dev->AddKeys(c.keys);
    // Enter picks the default, which comes back in upper case even though it is given as 'y'.
    EXPECT_EQ(win.WaitKeyFromSet("YyNn", 'y'), c.expected);
    EXPECT_EQ(win.WindowError(), c.error);
    EXPECT_EQ(dev->KeysLeft(), 0u);
  }
  win.EscAllowed(false);
  dev->AddKeys({kKeyEsc, 'n'});
  EXPECT_EQ(win.WaitKeyFromSet("YyNn", 'Y'), 'N');
}

TEST_F(KitTest, ReadLineEditsAtTheCursorAndTakesAtMostNCharacters) {
  win.OpenWindow(10, 20, 12, 60, kBoxSingle, 0x2F, 0x2F);
  win.SetWindowCursor(0, 2);
  win.StuffString("old");  // typed ahead, as a caller pre-fills the line
  // Backspace removes the 'd', and X makes "olX". Of the digits, 1, 2 and 3 fill the six places; 4
  // and 5 are dropped.
  dev->AddText("\bX12345");
  dev->AddKeys({kKeyLeft, kKeyEnter});
  char buffer[8];
  EXPECT_EQ(win.ReadLine(buffer, 6), 0);
  EXPECT_STREQ(buffer, "olX123");
  EXPECT_EQ(dev->Cells(11, 21, 10), "  olX123  ");
  // Inner left edge 21, start column 2 and six characters: the cursor ends up behind the text
  // although Left had moved it back.
  EXPECT_EQ(dev->CursorColumn(), 21 + 2 + 6);

  dev->AddText("abc");
  dev->AddKeys({kKeyEsc});
  EXPECT_EQ(win.ReadLine(buffer, 6), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(win.WindowError(), kWinEsc);
}

TEST_F(KitTest, ReadLineOnTheConsoleWithoutAScreen) {
  auto main = [](Pc& pc, int, char**) {
    char buffer[71];
    int r = pc.win().ReadLine(buffer, 70);
    pc.dos.Printf("|%d:%s", r, buffer);
    return 0;
  };
  m.SetKeys("c:\\mhq\bs\r");
  // Backspace is echoed as "\b \b", which wipes the 'q' on a terminal; Enter is not echoed.
  EXPECT_EQ(m.Run(main, {"X"}).out, "c:\\mhq\b \bs|0:c:\\mhs");
  m.SetKeys("ab\x1b");
  EXPECT_EQ(m.Run(main, {"X"}).out, "ab|1:");
  m.SetKeys("ab");  // the input ends: as Esc
  EXPECT_EQ(m.Run(main, {"X"}).out, "ab|1:");
}

TEST_F(KitTest, ErrorBoxShowsTheTextBeepsAndTakesOneKey) {
  win.OpenWindow(5, 0, 20, 79, kBoxSingle, 0x1F, 0x1F);
  std::string under = dev->Text();
  // The second key must still be there afterwards, which proves that the box takes just one.
  dev->AddKeys({'k', 'z'});
  win.ShowCursor();
  bool checked = false;
  win.KeyIdleHook([&] {
    if (checked) return;
    checked = true;
    // The 23 characters, a blank on either side and two borders make 27 cells, centred at (80 -
    // 27) / 2 = 26.
    EXPECT_EQ(dev->Cells(10, 26, 27), "┌────────[ Error ]────────┐");
    EXPECT_EQ(dev->Cells(11, 26, 27), "│ This field is required! │");
    EXPECT_FALSE(dev->CursorVisible());
  });
  win.ShowErrorBox("This field is required!");
  EXPECT_TRUE(checked);
  EXPECT_EQ(dev->Beeps(), 1);
  EXPECT_EQ(dev->KeysLeft(), 1u);
  EXPECT_EQ(dev->Text(), under);
  EXPECT_TRUE(dev->CursorVisible());
}

}  // namespace
}  // namespace wintest
