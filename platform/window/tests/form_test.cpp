#include <cstring>

#include "kit_fixture.h"

namespace wintest {
namespace {

class FormTest : public KitTest {
 protected:
  char name[9] = "";
  char full[25] = "";
  char password[10] = "";
  std::vector<std::string> seen;  // what the validators were given, in order
  int refuse_name = 0;            // times the name validator still refuses

  // A three-field form in a window at screen rows 6-14, columns 4-76.
  void Define(bool mask = true) {
    win.OpenWindow(6, 4, 14, 76, kBoxSingle, 0x1F, 0x1F);
    ASSERT_EQ(win.BeginForm(0x17, 0x71), 0);
    win.DefineField(2, 14, name, "????????", 'U', 1,
                    [this](char* text) {
                      seen.push_back(std::string("name:") + text);
                      if (char* blank = std::strchr(text, ' ')) *blank = '\0';
                      if (refuse_name > 0) {
                        --refuse_name;
                        return 1;
                      }
                      return 0;
                    },
                    0);
    win.DefineField(3, 14, full, "????????????????????????", 0, 1,
                    [this](char* text) {
                      seen.push_back(std::string("full:") + text);
                      return 0;
                    },
                    0);
    win.DefineField(4, 14, password, "?????????", 0, 1,
                    [this](char* text) {
                      seen.push_back(std::string("password:") + text);
                      return 0;
                    },
                    0);
    if (mask) win.SetFieldMask('*');
  }
};

TEST_F(FormTest, EnterMovesOnAndAcceptsInTheLastFieldWithPaddedTexts) {
  std::strcpy(full, "kept");
  Define();
  dev->AddText("jo smith\rx\rpw\r");
  EXPECT_EQ(win.ReadForm(), 0);
  EXPECT_EQ(win.WindowError(), kWinOk);
  // The name validator cut at the blank in place; upper case as typed; the
  // full name typed over the text it started with.
  EXPECT_STREQ(name, "JO      ");
  EXPECT_STREQ(full, "xept                    ");
  EXPECT_STREQ(password, "pw       ");
  EXPECT_EQ(seen, (std::vector<std::string>{"name:JO SMITH", "full:xept                    ",
                                            "password:pw       "}));
}

TEST_F(FormTest, RefusalKeepsTheCursorInTheField) {
  refuse_name = 1;
  Define();
  dev->AddKeys({kKeyEnter});  // refused: still in the name field
  dev->AddText("Z\r\r\r");
  EXPECT_EQ(win.ReadForm(), 0);
  EXPECT_STREQ(name, "Z       ");
  EXPECT_EQ(seen.front(), "name:        ");
  EXPECT_EQ(seen[1], "name:Z       ");
}

TEST_F(FormTest, CtrlEnterAcceptsValidatingOnlyTheFieldBeingLeft) {
  std::strcpy(password, "secret");
  Define();
  dev->AddText("bob");
  dev->AddKeys({kKeyCtrlEnter});
  EXPECT_EQ(win.ReadForm(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"name:BOB     "}));
  EXPECT_STREQ(name, "BOB     ");
  EXPECT_STREQ(full, "                        ");
  EXPECT_STREQ(password, "secret   ");
}

TEST_F(FormTest, EscCancelsAndLeavesTheBuffers) {
  std::strcpy(name, "OLD");
  Define();
  dev->AddText("new\rfull");
  dev->AddKeys({kKeyEsc});
  EXPECT_EQ(win.ReadForm(), 1);
  EXPECT_EQ(win.WindowError(), kWinEsc);
  EXPECT_STREQ(name, "OLD");
  EXPECT_STREQ(full, "");
}

TEST_F(FormTest, EditingKeys) {
  std::strcpy(full, "abcdef");
  Define();
  dev->AddKeys({kKeyEnter});
  // In the full name: End, Backspace -> "abcde"; Home, Del -> "bcde";
  // Right, Ins, typed X inserts -> "bXcde"; Ins again, Left, Y overwrites.
  dev->AddKeys({kKeyEnd, kKeyBackspace, kKeyHome, kKeyDel, kKeyRight, kKeyIns, 'X', kKeyIns,
                kKeyLeft, 'Y'});
  // Up goes back to the name field (validating the full name), Down again.
  dev->AddKeys({kKeyUp, kKeyDown, kKeyCtrlEnter});
  EXPECT_EQ(win.ReadForm(), 0);
  EXPECT_STREQ(full, "bYcde                   ");
  EXPECT_EQ(seen, (std::vector<std::string>{"name:        ", "full:bYcde                   ",
                                            "name:        ", "full:bYcde                   "}));
}

TEST_F(FormTest, InsertModeRefusesToPushTextOutOfAFullField) {
  std::strcpy(name, "ABCDEFGH");
  Define();
  dev->AddKeys({kKeyIns, 'z', kKeyCtrlEnter});
  EXPECT_EQ(win.ReadForm(), 0);
  EXPECT_STREQ(name, "ABCDEFGH");
  EXPECT_EQ(dev->Beeps(), 1);
}

TEST_F(FormTest, FieldsShowInTheirAttributesAndThePasswordAsAsterisks) {
  std::strcpy(password, "ab c");
  Define();
  dev->AddKeys({kKeyEnter, kKeyEnter});
  bool checked = false;
  int waits = 0;
  win.KeyIdleHook([&] {
    if (++waits != 3) return;  // in the password field
    checked = true;
    EXPECT_EQ(dev->Cells(11, 19, 9), "****     ");
    EXPECT_EQ(Attrs(11, 19, 9), Repeat("71", 9));
    EXPECT_EQ(Attrs(9, 19, 8), Repeat("17", 8));
    EXPECT_EQ(dev->CursorRow(), 11);
    EXPECT_EQ(dev->CursorColumn(), 19);
    EXPECT_TRUE(dev->CursorVisible());
  });
  dev->AddText("x");
  dev->AddKeys({kKeyCtrlEnter});
  win.HideCursor();
  EXPECT_EQ(win.ReadForm(), 0);
  EXPECT_TRUE(checked);
  EXPECT_STREQ(password, "xb c     ");
  EXPECT_FALSE(dev->CursorVisible()) << "the cursor shape comes back after the form";
}

TEST_F(FormTest, BeforeAndAfterHooks) {
  Define(false);
  int before = 0, after = 0;
  win.SetFieldHooks([&] { ++before; win.StuffKey(kKeyHome); }, [&] { ++after; });
  dev->AddText("\r\rpq");   // reaches the password field, types at its start
  dev->AddKeys({kKeyUp});   // leaves it
  dev->AddText("\rr\r");    // back in: the hook puts the cursor first again
  EXPECT_EQ(win.ReadForm(), 0);
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 2);
  EXPECT_STREQ(password, "rq       ");
}

TEST_F(FormTest, DefinitionErrors) {
  char buffer[9] = "";
  EXPECT_EQ(win.BeginForm(0x17, 0x71), kWinNoActive);
  EXPECT_EQ(win.ReadForm(), kWinNoForm);
  win.OpenWindow(0, 0, 4, 11, kBoxSingle, 0x07, 0x07);
  EXPECT_EQ(win.DefineField(0, 0, buffer, "??", 0, 1, nullptr, 0), kWinNoForm);
  win.BeginForm(0x17, 0x71);
  EXPECT_EQ(win.DefineField(0, 0, buffer, "?9?", 0, 1, nullptr, 0), kWinBadPicture);
  EXPECT_EQ(win.DefineField(0, 3, buffer, "????????", 0, 1, nullptr, 0), kWinBadPosition);
  EXPECT_EQ(win.DefineField(3, 0, buffer, "??", 0, 1, nullptr, 0), kWinBadPosition);
  EXPECT_EQ(win.ReadForm(), kWinNoForm);
}

}  // namespace
}  // namespace wintest
