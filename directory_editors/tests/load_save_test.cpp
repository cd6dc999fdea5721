// The load and the save of both editors, compared byte for byte.
#include "editor_fixture.h"

namespace edtest {
namespace {

// Keys that change nothing in the table but mark it modified: Modify of
// the first user, accepted as it is, then Esc and Y to the save question.
Keys ResaveUsers() { return Keys().Enter().CtrlEnter().Esc().Text("Y"); }

class UserSaveTest : public EditorTest {};

TEST_F(UserSaveTest, KeepsHeadersFirstAndNicknamesAndOthersLast) {
  DirectoryRecord alice = User("ALICE", "Alice A", "SECRET");
  alice.SetText(mhs::AppNameField(2), "MHSMAIL");  // raises the WARNING, comes back as POSTMAST
  alice.data()[100] = 0x77;                        // not a field: dropped on save
  WriteBook(
      {Marked(Header(0), 1), alice, User("BOB"), Marked(Nick("X"), 2), Marked(Other("Y"), 3)});

  auto r = UserRoll(Keys().Mark("warning").Text("Y").Add(ResaveUsers()));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(At("warning").Has("This procedure assumes that all MHS users"));
  std::string expected = FileBytes({Marked(Header(0), 1), User("ALICE", "Alice A", "SECRET"),
                                    User("BOB"), Marked(Nick("X"), 2), Marked(Other("Y"), 3)});
  EXPECT_EQ(Book(), expected) << Describe(Book());
  EXPECT_FALSE(m.Exists(std::string(kPublic) + "USERROLL.$$$"));
  EXPECT_FALSE(m.Exists(std::string(kPublic) + "USERROLL.TMP"));
}

TEST_F(UserSaveTest, DropsTheGapAndKeepsTheSecondRunBehindTheTable) {
  DirectoryRecord second = Marked(User("B1"), 4);
  second.SetText(mhs::AppNameField(1), "MHSMAIL");  // not loaded: no WARNING, kept verbatim
  WriteBook({Header(), User("A1"), Marked(Header(), 5), second, Marked(Header(), 6), User("C1"),
             Marked(Nick("N1"), 7)});

  auto r = UserRoll(Keys().Mark("list").Add(ResaveUsers()));
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(At("list").Has("WARNING"));
  EXPECT_EQ(Book(), FileBytes({Header(), User("A1"), second, Marked(Nick("N1"), 7)}))
      << Describe(Book());

  // Now adjacent, the former second run loads with the table, and its
  // MHSMAIL brings the WARNING.
  r = UserRoll(Keys().Mark("warning").Text("N"));
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(At("warning").Has("WARNING:"));
}

TEST_F(UserSaveTest, SavesAPartialLastRecordWholeAndTakesSignedHeaderTypes) {
  std::string bytes = FileBytes({Marked(Header(0x80), 1), User("A")});
  std::string partial = FileBytes({Nick("N")}).substr(0, 50);
  m.WriteFile(kBook, bytes + partial);

  auto r = UserRoll(ResaveUsers());
  EXPECT_EQ(r.code, 0);
  DirectoryRecord whole = Nick("N");  // "Comment" at 10 lies inside the 50 bytes
  EXPECT_EQ(Book(), bytes + FileBytes({whole}));
  EXPECT_EQ(Book().size() % 128, 0u);
}

TEST_F(UserSaveTest, AllUsersDeletedLeavesHeadersSecondRunAndTail) {
  WriteBook({Header(), User("A"), Marked(Header(), 2), Marked(User("B"), 3), Marked(Nick("N"), 4)});
  auto r = UserRoll(Keys().Del().Text("Y").Esc().Text("Y"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Book(), FileBytes({Header(), Marked(User("B"), 3), Marked(Nick("N"), 4)}));
}

TEST_F(UserSaveTest, EmptyFileSavesTheTableAlone) {
  WriteBook({});
  auto r = UserRoll(
      Keys().Ins().Text("NEW").Enter().Text("New One").Enter().Text("PW").Enter().Esc().Text("Y"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Book(), FileBytes({User("NEW", "New One", "PW")}));
}

TEST_F(UserSaveTest, CreatesTheThreeDirectoriesOfEveryUserOnEverySave) {
  m.MakeDir("C:\\MHS\\MAIL\\USERS\\OLD\\POSTMAST");
  m.WriteFile("C:\\MHS\\MAIL\\USERS\\OLD\\POSTMAST\\MSG1", "kept");
  DirectoryRecord climber = User("A");
  climber.SetText(mhs::kName, "..\\EVIL");  // from the file: must not reach outside USERS
  WriteBook({Header(), User("JSMITH"), User("OLD"), climber});

  auto r = UserRoll(ResaveUsers());
  EXPECT_EQ(r.code, 0);
  for (const char* dir : {"JSMITH", "JSMITH\\PKTGATE", "JSMITH\\POSTMAST", "OLD\\PKTGATE"})
    EXPECT_TRUE(m.Exists(std::string("C:\\MHS\\MAIL\\USERS\\") + dir)) << dir;
  EXPECT_EQ(m.ReadFile("C:\\MHS\\MAIL\\USERS\\OLD\\POSTMAST\\MSG1"), "kept");
  EXPECT_FALSE(m.Exists("C:\\MHS\\MAIL\\EVIL"));
  // The record itself stays in the file.
  EXPECT_EQ(Book().substr(3 * 128, 128), FileBytes({climber}));
}

TEST_F(UserSaveTest, NoRecordIsLostPastTheThousandthAndAddIsRefused) {
  std::vector<DirectoryRecord> records{Header()};
  std::vector<DirectoryRecord> expected{Header()};
  for (int i = 0; i < 1005; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "U%04d", i);
    records.push_back(i < 1000 ? User(name) : Marked(User(name), 9));
  }
  expected = records;
  records.push_back(Marked(Nick("LAST"), 8));
  expected.push_back(Marked(Nick("LAST"), 8));

  WriteBook(records);
  auto r = UserRoll(Keys().Ins().Mark("full").Enter().Add(ResaveUsers()));
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(At("full").Has("The table is full (1000 entries): no entry can be added."));
  EXPECT_TRUE(At("full").Has("[ Error ]"));
  EXPECT_EQ(Book(), FileBytes(expected)) << Describe(Book());
}

TEST_F(UserSaveTest, ATenCharacterPasswordSurvivesUnlessTheUserIsModified) {
  WriteBook({Header(), User("A", "Full", "0123456789"), User("B", "Full", "0123456789")});
  // Modify B only.
  auto r = UserRoll(Keys().Down().Enter().CtrlEnter().Esc().Text("Y"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Book(),
            FileBytes({Header(), User("A", "Full", "0123456789"), User("B", "Full", "012345678")}));
}

TEST_F(UserSaveTest, ALockAnotherOpenHoldsStopsTheSaveBeforeTheCut) {
  // 3 records now, 5 after the save: a lock that another open holds on the
  // fifth record lies above the cut, which would take it away: the cut
  // fails and the directory file stays whole.
  WriteBook({Header(), User("A"), Nick("N")});
  const std::string old = Book();
  dos::u16 other = 0;
  ASSERT_EQ(m.dos().Open(kBook, dos::kOpenReadWrite | dos::kShareDenyNone, &other), 0);
  ASSERT_EQ(m.dos().Lock(other, 4 * 128, 128), 0);

  auto r = UserRoll(Keys()
                        .Ins()
                        .Text("B")
                        .Enter()
                        .Text("Bee")
                        .Enter()
                        .Text("PW")
                        .Enter()
                        .Ins()
                        .Text("C")
                        .Enter()
                        .Text("Cee")
                        .Enter()
                        .Text("PW")
                        .Enter()
                        .Esc()
                        .Text("Y"));
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err,
            "Error 33 (21h) truncating file C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n"
            "The save stopped while building the new directory file; "
            "C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB is unchanged.\n");
  EXPECT_EQ(Book(), old);
  // The book is whole: the work files go, and the next run starts.
  EXPECT_FALSE(m.Exists(std::string(kPublic) + "USERROLL.$$$"));
  EXPECT_FALSE(m.Exists(std::string(kPublic) + "USERROLL.TMP"));
}

TEST_F(UserSaveTest, AFatalEndBeforeTheBookIsCutLeavesNoWorkFile) {
  // A lock on the second record: the load cannot read it.
  WriteBook({Header(), User("A"), User("B")});
  dos::u16 other = 0;
  ASSERT_EQ(m.dos().Open(kBook, dos::kOpenReadWrite | dos::kShareDenyNone, &other), 0);
  ASSERT_EQ(m.dos().Lock(other, 2 * 128, 128), 0);
  auto r = UserRoll(Keys());
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "Error 33 (21h) reading file C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n");
  EXPECT_FALSE(m.Exists(std::string(kPublic) + "USERROLL.$$$"));
  EXPECT_FALSE(m.Exists(std::string(kPublic) + "USERROLL.TMP"));

  // So the next run starts and saves (the lock went with the run's end,
  // which closed every handle of the process).
  r = UserRoll(ResaveUsers());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Book(), FileBytes({Header(), User("A"), User("B")}));
}

class NicknameSaveTest : public EditorTest {};

TEST_F(NicknameSaveTest, NetdirKeepsHeadersAndUsersFirstAndOthersLast) {
  WriteBook({Marked(Header(0xFF), 1), Marked(User("SALES"), 2), Nick("BOSS", "B@H", "old"),
             Marked(Other("O"), 3)});
  // Menu: Modify, first nickname, accept, leave list and menu, save.
  auto r = Aliased(Keys().Down().Enter().Enter().CtrlEnter().Esc().Esc().Text("Y"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Book(), FileBytes({Marked(Header(0xFF), 1), Marked(User("SALES"), 2),
                               Nick("BOSS", "B@H", "old"), Marked(Other("O"), 3)}));
}

TEST_F(NicknameSaveTest, AUserBehindTheNicknamesIsDroppedAndTheSecondRunKept) {
  // [header, users, nicknames, user X, nicknames]
  WriteBook({Header(), User("U1"), Nick("N1"), Marked(User("X"), 4), Marked(Nick("N2"), 5)});
  auto r = Aliased(Keys().Down().Enter().Enter().CtrlEnter().Esc().Esc().Text("Y"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Book(), FileBytes({Header(), User("U1"), Nick("N1"), Marked(Nick("N2"), 5)}));
}

TEST_F(NicknameSaveTest, NewBookIsOneZeroRecordAndGetsItsDescription) {
  auto r = Aliased(Keys()
                       .Mark("create")
                       .Text("Y")
                       .Mark("description")
                       .Text("Sales team")
                       .Enter()
                       .Esc()
                       .Mark("save")
                       .Text("Y"),
                   {"sales"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(At("create").Has("Create Address Book:  SALES?"));
  EXPECT_TRUE(At("description").Has("Description for Address Book SALES"));
  EXPECT_TRUE(At("save").Has("Save Changes?"));
  DirectoryRecord header;
  header.SetText(mhs::kDescription, "Sales team");
  EXPECT_EQ(Book(std::string(std::string(kPublic) + "SALES.TAB").c_str()), FileBytes({header}));
}

TEST_F(NicknameSaveTest, NewBookAnsweredNoSavesNothingButTheZeroRecord) {
  auto r = Aliased(Keys().Text("Y").Enter().Esc().Text("N"), {"SALES"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(m.ReadFile(std::string(kPublic) + "SALES.TAB"), std::string(128, '\0'));
}

TEST_F(NicknameSaveTest, DescriptionIsEditedInPlaceKeepingTheRestOfTheHeader) {
  DirectoryRecord header = Marked(Header(), 1);
  header.SetText(mhs::kOwner, "JSMITH");
  std::memcpy(header.data() + 21, "Old description text\0zz", 23);
  std::string path = std::string(kPublic) + "SALES.TAB";
  WriteBook({header, Nick("A")}, path.c_str());

  // Two Backspaces take "xt" off the old text; "XT!" goes on.
  auto r = Aliased(Keys()
                       .Mark("line")
                       .Key(window::kKeyBackspace)
                       .Key(window::kKeyBackspace)
                       .Text("XT!")
                       .Enter()
                       .Esc()
                       .Text("Y"),
                   {"SALES"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(At("line").Has("Old description text"));
  DirectoryRecord expected = header;
  std::memcpy(expected.data() + 21, "Old description teXT!\0z", 23);
  EXPECT_EQ(Book(path.c_str()), FileBytes({expected, Nick("A")}));
}

TEST_F(NicknameSaveTest, ABookStartingWithAUserGetsANewHeaderForItsDescription) {
  std::string path = std::string(kPublic) + "SALES.TAB";
  WriteBook({User("U1", "Full Name Here", "PW"), Nick("A")}, path.c_str());
  auto r = Aliased(Keys().Mark("line").Text("Desc").Enter().Esc().Text("Y"), {"SALES"});
  EXPECT_EQ(r.code, 0);
  DirectoryRecord header;
  header.SetText(mhs::kDescription, "Desc");
  EXPECT_EQ(Book(path.c_str()), FileBytes({header, User("U1", "Full Name Here", "PW"), Nick("A")}));
}

}  // namespace
}  // namespace edtest
