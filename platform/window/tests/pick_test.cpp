/*
 * Runs the list dialogue on a six-name list, an empty one and one with an overlong entry, checking
 * the index it returns and what it draws. Keys are queued before the call, which returns once
 * Enter, Esc or a hot key's pass-on key ends the list. The list's window is gone by then, so
 * drawing is checked from the idle hook while the list waits.
 */
#include "kit_fixture.h"

namespace wintest {
namespace {

// The null pointer ends the list; no count is passed.
const char* const kNames[] = {"ALICE", "BOB", "CAROL", "DAVE", "ERIN", "FRANK", nullptr};

class PickTest : public KitTest {
 protected:
  // A list of three rows without a border at screen rows 5-7, columns 10-19.
  int Pick(const char* const* items, int index, Handler hook = nullptr) {
    // The bar is drawn in 0x74 and the other entries in 0x47.
    return win.PickFromList(5, 10, 7, 19, kBoxNone, 0x4F, 0x47, 0x74, items, index,
                            std::move(hook));
  }
};

TEST_F(PickTest, BarMovesAndEnterReturnsTheIndex) {
  // A page is the three visible rows: PgDn goes from 0 to 3, and a second one stops at 5, the last
  // entry, instead of 6. PgUp goes from 5 to 2.
  struct Case {
    int start;
    std::vector<u16> keys;
    int expected;
  } cases[] = {
      {0, {kKeyEnter}, 0},
      {2, {kKeyEnter}, 2},
      {9, {kKeyEnter}, 0},   // outside the list: the first entry
      {-1, {kKeyEnter}, 0},
      {0, {kKeyUp, kKeyEnter}, 0},
      {0, {kKeyDown, kKeyDown, kKeyEnter}, 2},
      {0, {kKeyEnd, kKeyDown, kKeyEnter}, 5},
      {4, {kKeyHome, kKeyEnter}, 0},
      {0, {kKeyPgDn, kKeyEnter}, 3},
      {0, {kKeyPgDn, kKeyPgDn, kKeyEnter}, 5},
      {5, {kKeyPgUp, kKeyEnter}, 2},
      {1, {'x', kKeyF3, kKeyEnter}, 1},
  };
  for (const Case& c : cases) {
    dev->AddKeys(c.keys);
    EXPECT_EQ(Pick(kNames, c.start), c.expected) << c.start << " " << c.keys.size();
    EXPECT_EQ(win.WindowError(), kWinOk);
    EXPECT_EQ(dev->KeysLeft(), 0u);
    EXPECT_EQ(win.ActiveWindow(), 0) << "the list's window is closed";
  }
}

TEST_F(PickTest, EscReturnsMinusOneWithWindowErrorOne) {
  dev->AddKeys({kKeyDown, kKeyEsc});
  EXPECT_EQ(Pick(kNames, 0), -1);
  EXPECT_EQ(win.WindowError(), kWinEsc);
  win.EscAllowed(false);
  // With Esc switched off the list passes over it, and Enter returns the starting index.
  dev->AddKeys({kKeyEsc, kKeyEnter});
  EXPECT_EQ(Pick(kNames, 1), 1);
}

TEST_F(PickTest, ShowsTheBarAndScrollsALongList) {
  bool seen = false;
  dev->AddKeys({kKeyDown, kKeyDown, kKeyDown, kKeyDown});
  int shown = 0;
  win.KeyIdleHook([&] {
    ++shown;
    if (shown == 1) {
      EXPECT_EQ(dev->Cells(5, 10, 10), " ALICE    ");
      EXPECT_EQ(dev->Cells(7, 10, 10), " CAROL    ");
      EXPECT_EQ(Attrs(5, 10, 10), Repeat("74", 10));
      EXPECT_EQ(Attrs(6, 10, 10), Repeat("47", 10));
    }
    // The fifth wait follows four Downs, so the bar is on index 4 and the three rows show entries
    // 2 to 4.
    if (shown == 5) {  // the bar on ERIN, the fifth entry: the list scrolled
      EXPECT_EQ(dev->Cells(5, 10, 10), " CAROL    ");
      EXPECT_EQ(dev->Cells(7, 10, 10), " ERIN     ");
      EXPECT_EQ(Attrs(7, 10, 10), Repeat("74", 10));
      seen = true;
    }
  });
  dev->AddKeys({kKeyEnter});
  EXPECT_EQ(Pick(kNames, 0), 4);
  EXPECT_TRUE(seen);
}

TEST_F(PickTest, EmptyListWaitsHonoursHotKeysAndEsc) {
  const char* const empty[] = {nullptr};
  dev->AddKeys({kKeyDown, kKeyEnter});
  // Enter on an empty list gives 0, the same value as for a first entry, so the result alone does
  // not tell the two apart.
  EXPECT_EQ(Pick(empty, 0), 0);
  EXPECT_EQ(dev->KeysLeft(), 0u);
  dev->AddKeys({kKeyEsc});
  EXPECT_EQ(Pick(empty, 3), -1);
  int ins = 0;
  win.SetHotKey(kKeyIns, [&] { ++ins; }, kKeyEnter);
  dev->AddKeys({kKeyIns});
  EXPECT_EQ(Pick(empty, 0), 0);
  EXPECT_EQ(ins, 1);
}

TEST_F(PickTest, HotKeyEndsTheListAsItsPassOnKeyWithTheBarsIndex) {
  u16 last = 0;
  win.SetHotKey(kKeyDel, [&] { last = kKeyDel; }, kKeyEnter);
  dev->AddKeys({kKeyDown, kKeyDel});
  // Down moves the bar from 2 to 3. Del runs its handler and ends the list as Enter would; last
  // tells which key it was.
  EXPECT_EQ(Pick(kNames, 2), 3);
  EXPECT_EQ(last, kKeyDel);
}

TEST_F(PickTest, OpenHookRunsOnTheListsWindowAndTextIsCut) {
  const char* const longer[] = {"A NAME MUCH TOO LONG FOR THE LIST", nullptr};
  win.OpenWindow(0, 0, 24, 79, kBoxNone, 0x13, 0x13);
  dev->AddKeys({kKeyEnter});
  int hooked = 0, waited = 0;
  win.KeyIdleHook([&] {
    ++waited;
    EXPECT_EQ(dev->Line(4), "          ┌──[ T ]───┐");
    // The borders leave ten cells, a blank and nine characters of the name.
    EXPECT_EQ(dev->Line(5), "          │ A NAME MU│");
    EXPECT_EQ(Attrs(6, 22, 2), "0808");
  });
  int r = win.PickFromList(4, 10, 7, 21, kBoxSingle, 0x4F, 0x47, 0x74, longer, 0, [&] {
    ++hooked;
    win.SetWindowTitle("[ T ]", kTitleCentred, 0x4F);
    win.AddWindowShadow(0x08);
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(hooked, 1);
  // The checks in the hook count for nothing unless it ran, so the number of waits is checked too.
  EXPECT_EQ(waited, 1) << "the screen was looked at while the list waited";
  EXPECT_EQ(dev->Line(4), "");
}

}  // namespace
}  // namespace wintest
