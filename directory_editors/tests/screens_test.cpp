// The list screens, forms, validators and dialogues of both editors on the
// scripted keyboard.
#include "editor_fixture.h"

namespace edtest {
namespace {

// The list's rows: entry i of the visible page stands on screen row 6 + i,
// its text from column 15 (one blank after the list's left edge).
constexpr int kListTop = 6;
constexpr int kListText = 15;

// The screen row that carries the bar, or -1.
int BarRow(const Shot& s, const char* bar_attr) {
  // Covers the eleven rows between the lines on screen rows 5 and 17. The caller passes the bar's
  // attribute because it differs by list: 71 for the users, 74 where nicknames are deleted.
  for (int row = kListTop; row <= 16; ++row)
    if (s.Attr(row, kListText) == bar_attr) return row;
  return -1;
}

std::vector<std::string> ListLines(const Shot& s) {
  std::vector<std::string> lines;
  for (int row = kListTop; row <= 16; ++row) {
    // Reads from the blank left of the text. At removes trailing blanks only, so an unused row
    // comes back empty and is skipped, while a used one keeps its leading blank for substr(1) to
    // drop.
    std::string text = s.At(row, 14, 53);
    if (!text.empty()) lines.push_back(text.substr(1));
  }
  return lines;
}

// Typing a user into an open Add form: name, full name, password.
Keys TypeUser(const std::string& name, const std::string& full = "Full",
              const std::string& password = "PW") {
  // The third Enter leaves the last field and thereby accepts the form. The nickname form also has
  // three fields, so its tests use this too, with address and comment as second and third.
  return Keys().Text(name).Enter().Text(full).Enter().Text(password).Enter();
}

class UserScreensTest : public EditorTest {
 protected:
  // The names stand in sorted order with single letters, so entry i is on list row i and a name
  // such as AA has one clear place, right behind A.
  void SixUsers() {
    WriteBook({Header(), User("A", "One"), User("B", "Two"), User("C", "Three"), User("D", "Four"),
               User("E", "Five"), User("F", "Six")});
  }
};

TEST_F(UserScreensTest, ListScreenLayout) {
  // BOB stands before ALICE on purpose: the list shows the order of the file and does not sort on
  // load.
  WriteBook({Header(), User("BOB", "Bob Smith"), User("ALICE", "Alice")});
  auto r = UserRoll(Keys().Mark("list").Esc());
  EXPECT_EQ(r.code, 0);
  const Shot& s = At("list");
  // Centred in 53 columns: the title has 27 characters, and (53 - 27) / 2 gives 13 blanks in
  // front.
  EXPECT_EQ(s.At(4, 14, 53), "             Dovrant!/MHS Defined Users:");
  EXPECT_EQ(s.At(18, 15, 52), "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete");
  EXPECT_EQ(ListLines(s), (std::vector<std::string>{"BOB      - Bob Smith", "ALICE    - Alice"}));
  EXPECT_EQ(s.Attr(4, 30), "3F");
  EXPECT_EQ(BarRow(s, "71"), kListTop);
  EXPECT_EQ(s.Attr(kListTop + 1, kListText), "3F");
  EXPECT_EQ(s.Attr(20, 15), "08");  // shadow under the window
  // The lines at window rows 1 and 13 join the border.
  EXPECT_EQ(static_cast<unsigned char>(s.raw[5][13]), 0xC3);
  // 0xC3 on the left and 0xB4 on the right are the CP437 pieces that join a horizontal line to the
  // border. The cast is needed because raw holds plain char, which would compare as a negative
  // number where char is signed.
  EXPECT_EQ(static_cast<unsigned char>(s.raw[17][67]), 0xB4);
  // Esc without a change: no save question, the screen is given back.
  EXPECT_EQ(dev->shots.size() - first_shot_, 1u);
  // Asks the device and not a shot, since this is the state after the program has ended.
  EXPECT_TRUE(dev->CursorVisible());
}

TEST_F(UserScreensTest, EmptyListTakesOnlyInsAndEsc) {
  WriteBook({Header()});
  auto r = UserRoll(Keys()
                        .Enter()
                        .Mark("after enter")
                        .Del()
                        .Mark("after del")
                        .Ins()
                        .Mark("form")
                        .Add(TypeUser("FIRST"))
                        .Mark("list")
                        .Esc()
                        .Mark("save")
                        .Text("N"));
  EXPECT_EQ(r.code, 0);
  // Had Enter or Del acted on the empty list, the form or the confirmation would be standing on
  // the screen when the next key was read.
  for (const char* mark : {"after enter", "after del"}) {
    EXPECT_TRUE(ListLines(At(mark)).empty()) << mark;
    EXPECT_FALSE(At(mark).Has("Are you sure?")) << mark;
    EXPECT_FALSE(At(mark).Has("User Name:")) << mark;
  }
  EXPECT_TRUE(At("form").Has("User Name:"));
  EXPECT_EQ(ListLines(At("list")), (std::vector<std::string>{"FIRST    - Full"}));
  EXPECT_TRUE(At("save").Has("Save Changes?"));
  EXPECT_EQ(Book(), FileBytes({Header()})) << "answered N";
}

// The bar keeps its row, not its entry. It stands on F in row 5; AA goes in at place 1 and E
// slides under it; deleting E brings F back to row 5. Deleting F then leaves five entries, row 5
// no longer exists, and the bar goes to the top. Renaming A to ZZ moves that entry to the end
// while the bar stays on row 0, now AA.
TEST_F(UserScreensTest, BarPositionsAfterAddModifyAndDelete) {
  SixUsers();
  auto r = UserRoll(Keys()
                        .Down(5)
                        .Ins()
                        .Esc()  // Add cancelled
                        .Mark("after cancelled add")
                        .Ins()
                        .Add(TypeUser("AA"))  // sorts to place 1
                        .Mark("after add")
                        .Del()
                        .Mark("confirm")
                        .Ins()  // ignored by the confirmation
                        .Del()  // so is Del
                        .Mark("still confirm")
                        .Text("N")
                        .Mark("after no")
                        .Del()
                        .Enter()  // Enter answers Y
                        .Mark("after delete")
                        .Key(window::kKeyEnd)
                        .Del()
                        .Text("Y")
                        .Mark("after last deleted")
                        .Enter()
                        .Text("ZZ")  // A renamed: goes to the end
                        .CtrlEnter()
                        .Mark("after modify")
                        .Esc()
                        .Text("N"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(BarRow(At("after cancelled add"), "71"), kListTop + 5);
  const Shot& added = At("after add");
  EXPECT_EQ(BarRow(added, "71"), kListTop + 5);
  EXPECT_EQ(ListLines(added)[1], "AA       - Full");
  EXPECT_EQ(added.At(kListTop + 5, kListText, 52), "E        - Five");
  EXPECT_TRUE(At("confirm").Has("Name will be deleted: E"));
  EXPECT_TRUE(At("still confirm").Has("Are you sure? (Y/N)"));
  // The six users and AA: answering N removed nothing.
  EXPECT_EQ(ListLines(At("after no")).size(), 7u);
  EXPECT_EQ(BarRow(At("after no"), "71"), kListTop + 5);
  const Shot& deleted = At("after delete");
  EXPECT_EQ(BarRow(deleted, "71"), kListTop + 5);
  EXPECT_EQ(deleted.At(kListTop + 5, kListText, 52), "F        - Six");
  EXPECT_EQ(BarRow(At("after last deleted"), "71"), kListTop);
  const Shot& modified = At("after modify");
  EXPECT_EQ(BarRow(modified, "71"), kListTop);
  EXPECT_EQ(ListLines(modified),
            (std::vector<std::string>{"AA       - Full", "B        - Two", "C        - Three",
                                      "D        - Four", "ZZ       - One"}));
}

TEST_F(UserScreensTest, InsAndDelAreOrdinaryKeysInTheForm) {
  WriteBook({Header()});
  // Del deletes the character under the cursor; Ins switches to insert.
  auto r = UserRoll(Keys()
                        .Ins()
                        .Text("ABC")
                        .Home()
                        .Del()
                        .Ins()
                        .Text("X")
                        .Mark("name")
                        .Enter()
                        .Text("Full")
                        .Enter()
                        .Text("SECRET")
                        .Mark("password")
                        .Enter()
                        .Esc()
                        .Text("Y"));
  EXPECT_EQ(r.code, 0);
  // Home and Del leave BC, and in insert mode X goes in front of it. In the overwrite mode that a
  // form starts with, X would have replaced the B and given XC.
  EXPECT_EQ(At("name").At(9, 19, 8), "XBC");
  // The screen shows one star for each character typed, while the file below receives the password
  // itself.
  EXPECT_EQ(At("password").At(11, 19, 9), "******");
  EXPECT_EQ(Book(), FileBytes({Header(), User("XBC", "Full", "SECRET")}));
}

TEST_F(UserScreensTest, FormLayout) {
  WriteBook({Header(), User("BOB", "Bob Smith", "PW")});
  // The first Esc closes the form, the second leaves the list. Nothing was changed, so no save
  // question needs an answer.
  auto r = UserRoll(Keys().Enter().Mark("form").Esc().Esc());
  EXPECT_EQ(r.code, 0);
  const Shot& s = At("form");
  EXPECT_EQ(s.At(7, 5, 71), "                      Dovrant!/MHS Defined Users:");
  EXPECT_EQ(s.At(9, 7, 10), "User Name:");
  EXPECT_EQ(s.At(10, 7, 10), "Full Name:");
  // Starts one column further right than the labels above because it is one character shorter: all
  // three end in column 16, two columns before the blank that precedes the field.
  EXPECT_EQ(s.At(11, 8, 9), "Password:");
  EXPECT_EQ(s.At(13, 6, 70), "Esc=Cancel   Ctrl-Enter=Accept");
  EXPECT_EQ(s.At(9, 19, 8), "BOB");
  EXPECT_EQ(s.At(10, 19, 24), "Bob Smith");
  EXPECT_EQ(s.At(11, 19, 9), "**");
  EXPECT_EQ(s.Attr(9, 19), "71");   // the field being edited
  EXPECT_EQ(s.Attr(10, 19), "17");  // the others
  EXPECT_EQ(s.Attr(7, 30), "1F");
  EXPECT_EQ(s.cursor_row, 9);
  EXPECT_EQ(s.cursor_column, 19);
}

// The names are tested against two sources with different messages: the table being edited, and
// the other records of the file, where a nickname or a type 8 name blocks a user name as well.
// Comparison ignores case, and the message shows the name in upper case as the field holds it.
TEST_F(UserScreensTest, NameValidatorsAndRequiredFields) {
  DirectoryRecord other = Other("ELSE");
  WriteBook({Header(), User("BOB"), Nick("SALES"), other});
  struct Case {
    const char* name;
    Keys typed;  // in the Add form, ending where the error box waits
    std::string message;
  } cases[] = {
      {"blank name", Keys().Enter(), "This field is required!"},
      {"leading blank", Keys().Text(" AB").Enter(), "This field is required!"},
      {"in the table", Keys().Text("bob").Enter(),
       "Name BOB already defined.  Please Use Modify Function Instead!"},
      {"a nickname", Keys().Text("Sales").Enter(), "User SALES already defined to MHS."},
      {"a type 8 name", Keys().Text("else").Enter(), "User ELSE already defined to MHS."},
      // Names of which the DOS layer makes no directory: the user would
      // have no inbox.
      {"slash", Keys().Text("A/B").Enter(), "The name A/B is invalid!"},
      {"dots", Keys().Text("..").Enter(), "The name .. is invalid!"},
      {"a dot", Keys().Text("A.B").Enter(), "The name A.B is invalid!"},
      {"plus", Keys().Text("a+b").Enter(), "The name A+B is invalid!"},
      {"CP437 e acute", Keys().Text("jos\x82").Enter(), "The name JOS\u00e9 is invalid!"},
      {"a device", Keys().Text("con").Enter(), "The name CON is invalid!"},
      {"a device with a number", Keys().Text("Lpt1").Enter(), "The name LPT1 is invalid!"},
      {"blank full name", Keys().Text("NEW").Enter().Text("   ").Enter(),
       "This field is required!"},
      {"blank password", Keys().Text("NEW").Enter().Text("Full").Enter().Enter(),
       "This field is required!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three Escs close the error box, the form and the list. Run fails if a key is left over,
    // so a case that opens no box, or asks to save, does not pass unnoticed.
    auto r = UserRoll(Keys().Ins().Add(c.typed).Mark("error").Esc().Mark("back").Esc().Esc());
    EXPECT_EQ(r.code, 0);
    const Shot& e = At("error");
    EXPECT_TRUE(e.Has("[ Error ]"));
    EXPECT_TRUE(e.Has(c.message)) << e.Text();
    // The cursor stays in the form; its Esc leaves the table unchanged.
    EXPECT_TRUE(At("back").Has("Ctrl-Enter=Accept"));
    EXPECT_FALSE(At("back").Has("[ Error ]"));
  }
  // Checked once after all cases, since they run one after another on the same file.
  EXPECT_EQ(Book(), FileBytes({Header(), User("BOB"), Nick("SALES"), other}));
}

// Typing overwrites, so SALES covers the five letters of CAROL exactly. After the refusal the
// field still holds SALES, and the two blanks behind bob are needed to wipe out its last letters;
// without them the name would be BOBES.
TEST_F(UserScreensTest, ModifyTestsTheFileButNotTheTable) {
  WriteBook({Header(), User("BOB"), User("CAROL"), Nick("SALES")});
  // CAROL renamed to bob: accepted, standing right before the other BOB.
  // Renaming to SALES is refused.
  auto r = UserRoll(Keys()
                        .Down()
                        .Enter()
                        .Text("SALES")
                        .Enter()
                        .Mark("refused")
                        .Enter()
                        .Home()
                        .Text("bob  ")
                        .CtrlEnter()
                        .Esc()
                        .Text("Y"));
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(At("refused").Has("User SALES already defined to MHS."));
  EXPECT_EQ(Book(), FileBytes({Header(), User("BOB"), User("BOB"), Nick("SALES")}));
}

TEST_F(UserScreensTest, NameIsCutAtItsFirstBlankAndCtrlEnterAcceptsFromTheFirstField) {
  WriteBook({Header()});
  auto r = UserRoll(Keys()
                        .Ins()
                        .Text("jo smith")
                        .Mark("typed")
                        .Enter()
                        .Mark("left")
                        .Text("Jo Smith")
                        .Enter()
                        .Text("PW")
                        .Enter()
                        .Ins()
                        .Text("quick")
                        .CtrlEnter()
                        .Mark("list")
                        .Esc()
                        .Text("Y"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(At("typed").At(9, 19, 8), "JO SMITH");
  // The cut happens on leaving the field, not while typing: the screen before Enter still shows JO
  // SMITH.
  EXPECT_EQ(At("left").At(9, 19, 8), "JO");
  // QUICK has no full name, so its line ends at the dash; At has removed the blank behind it.
  EXPECT_EQ(ListLines(At("list")), (std::vector<std::string>{"JO       - Jo Smith", "QUICK    -"}));
  // Ctrl-Enter in the name field accepts the form without passing through the other two, so their
  // test for a required value does not run and both are stored empty.
  EXPECT_EQ(Book(), FileBytes({Header(), User("JO", "Jo Smith", "PW"), User("QUICK", "", "")}));
}

TEST_F(UserScreensTest, TrailingBlanksAreCutLeadingOnesKept) {
  WriteBook({Header()});
  // Differs from the name field, which is cut at its first blank and so counts as empty when it
  // starts with one. Here just the end is trimmed, and the double blank between the words stays.
  auto r = UserRoll(Keys().Ins().Add(TypeUser("A", "  Two  words  ", " pw ")).Esc().Text("Y"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Book(), FileBytes({Header(), User("A", "  Two  words", " pw")}));
}

TEST_F(UserScreensTest, EscInAFormChangesNothing) {
  WriteBook({Header(), User("A")});
  auto r = UserRoll(Keys().Enter().Text("ZZZ").Esc().Mark("list").Esc());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ListLines(At("list")), (std::vector<std::string>{"A        - Full Name"}));
  // One shot for each key read: Enter, three times Z, Esc in the form and Esc in the list. A save
  // question would have read a seventh.
  EXPECT_EQ(dev->shots.size() - first_shot_, 6u) << "no save question";
}

class NicknameScreensTest : public EditorTest {};

// The deletion marks the book as changed, so leaving the menu asks about saving. Esc at that
// question is neither Y nor N: it goes back to the menu with the change still pending, and the
// next Esc asks again.
TEST_F(NicknameScreensTest, MenuLayoutAndEscAtTheSaveQuestion) {
  WriteBook({Header(), Nick("BOSS")});
  auto r = Aliased(Keys()
                       .Mark("menu")
                       .Down(2)
                       .Enter()  // Delete Nicknames
                       .Mark("delete list")
                       .Enter()
                       .Mark("confirm")
                       .Text("y")
                       .Esc()
                       .Mark("menu again")
                       .Esc()
                       .Mark("question")
                       .Esc()
                       .Mark("back in menu")
                       .Esc()
                       .Mark("asked again")
                       .Text("N"));
  EXPECT_EQ(r.code, 0);
  const Shot& s = At("menu");
  EXPECT_EQ(s.At(6, 11, 59), "                       ALIASED v1.22");
  EXPECT_TRUE(s.Has("Nicknames and descriptions of MHS address books"));
  // The title has 22 characters, and the integer division gives (59 - 22) / 2 = 18 blanks in front
  // of it.
  EXPECT_EQ(s.At(9, 11, 59), std::string((59 - 22) / 2, ' ') + "Dovrant!/MHS Nicknames");
  EXPECT_EQ(s.Attr(9, 30), "79");
  EXPECT_EQ(s.At(16, 12, 58), "Esc=Exit  Enter=Select Function");
  EXPECT_EQ(s.At(11, 31, 19), "Add a Nickname");
  EXPECT_EQ(s.At(12, 31, 19), "Modify Nicknames");
  EXPECT_EQ(s.At(13, 31, 19), "Delete Nicknames");
  // The colours are the reverse of the user list: here 1F is the bar and 71 an ordinary line.
  EXPECT_EQ(s.Attr(11, 31), "1F");
  EXPECT_EQ(s.Attr(12, 31), "71");
  EXPECT_FALSE(s.Has("Description for")) << "never for NETDIR";

  const Shot& list = At("delete list");
  EXPECT_EQ(list.At(18, 15, 52), "Esc=Cancel  Enter=Delete");
  EXPECT_EQ(BarRow(list, "74"), kListTop);
  EXPECT_EQ(list.Attr(kListTop + 1, kListText), "47");
  EXPECT_TRUE(At("confirm").Has("Nickname will be deleted: BOSS"));
  // Row 13 is Delete Nicknames, the function just left. After the cancelled save question the menu
  // starts afresh instead, with its bar on row 11.
  EXPECT_EQ(At("menu again").Attr(13, 31), "1F") << "the bar where it was";
  EXPECT_TRUE(At("question").Has("Save Changes?"));
  EXPECT_EQ(At("back in menu").Attr(11, 31), "1F");
  EXPECT_FALSE(At("back in menu").Has("Save Changes?"));
  EXPECT_TRUE(At("asked again").Has("Save Changes?"));
  // BOSS was deleted in the table, but the final N leaves the file as it was.
  EXPECT_EQ(Book(), FileBytes({Header(), Nick("BOSS")}));
}

TEST_F(NicknameScreensTest, AddShowsInTheListsAtItsSortedPlace) {
  std::string address(68, 'a');
  WriteBook({Header(), Nick("BOSS", address), Nick("ZED")});
  // After the form is accepted the menu returns with its bar on Add a Nickname, so one Down is
  // enough to reach Modify Nicknames.
  auto r = Aliased(Keys()
                       .Enter()  // Add a Nickname
                       .Mark("form")
                       .Text("carl")
                       .Enter()
                       .Mark("address")
                       .Text("CARL@HOST")
                       .Enter()
                       .Text("Carl")
                       .Enter()
                       .Down()
                       .Enter()  // Modify Nicknames
                       .Mark("list")
                       .Esc()
                       .Esc()
                       .Text("Y"));
  EXPECT_EQ(r.code, 0);
  const Shot& f = At("form");
  EXPECT_EQ(f.At(9, 10, 9), "Nickname:");
  EXPECT_EQ(f.At(10, 7, 12), "MHS Address:");
  EXPECT_EQ(f.At(12, 6, 13), "Name/Comment:");
  EXPECT_EQ(f.At(14, 6, 70), "Esc=Cancel   Ctrl-Enter=Accept");
  // The address field starts on its first character, on the row below its label.
  EXPECT_EQ(At("address").cursor_row, 11);
  EXPECT_EQ(At("address").cursor_column, 6);
  EXPECT_EQ(ListLines(At("list")),
            (std::vector<std::string>{"BOSS ==> " + address.substr(0, 41), "CARL ==> CARL@HOST",
                                      "ZED ==> X@HOST"}));
  // The cut at 41 characters belongs to the list line alone; the saved record keeps all 68
  // characters of the address. CARL is written at its sorted place between BOSS and ZED.
  EXPECT_EQ(Book(), FileBytes({Header(), Nick("BOSS", address), Nick("CARL", "CARL@HOST", "Carl"),
                               Nick("ZED")}));
}

TEST_F(NicknameScreensTest, NicknameValidators) {
  // Stored in mixed case while SALES is typed in capitals, so the case passes only if the
  // comparison with the file's records ignores case.
  DirectoryRecord user = User("Sales");
  WriteBook({Header(), user, Nick("BOSS"), Other("ELSE")});
  struct Case {
    const char* typed;
    std::string message;
  } cases[] = {
      {"SALES", "User SALES already defined to MHS."},
      {"else", "User ELSE already defined to MHS."},
      {"boss", "Nickname BOSS already defined.  Please Use Modify Function Instead!"},
      {"", "This field is required!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The first Enter opens Add from the menu. The three Escs then close the error box, the form
    // and the menu, with no save question because nothing was added.
    auto r = Aliased(Keys().Enter().Text(c.typed).Enter().Mark("error").Esc().Esc().Esc());
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(At("error").Has(c.message)) << At("error").Text();
  }
  // A nickname may hold what a user name may not: it names no directory.
  auto r = Aliased(Keys().Enter().Add(TypeUser("A.B", "X@Y", "Dotted")).Esc().Text("Y"));
  EXPECT_EQ(r.code, 0);
  // A.B goes in front of BOSS, yet stays behind the user and before the type 8 record, because
  // sorting takes place inside the nickname table only.
  EXPECT_EQ(Book(),
            FileBytes({Header(), user, Nick("A.B", "X@Y", "Dotted"), Nick("BOSS"), Other("ELSE")}));
}

}  // namespace
}  // namespace edtest
