// Start-up of both editors: locating the file, the fatal exits, the
// WARNING box and ALIASED's create question.
#include <filesystem>

#include "editor_fixture.h"

namespace edtest {
namespace {

class StartupTest : public EditorTest {};

// Each row runs one editor to its end on the same machine, so a file made by an earlier row would
// also be found by the checks of a later one. Error 2 is a missing file and error 3 a missing
// directory; the number is shown in decimal and then in hex. The MV values "C:/" and "C:\NOWHERE"
// differ from the paths in the messages: the slash is turned round and a missing last backslash is
// added.
TEST_F(StartupTest, FatalStartsEndWith255AndTheirMessageOnTheErrorStream) {
  struct Case {
    const char* name;
    ProgramMain main;
    // An empty string is a value of its own: MV is then set but blank, and gives the same message
    // as an unset one.
    const char* mv;  // nullptr: unset
    std::string err;
  } cases[] = {
      {"unset", UserDirectoryEditorMain, nullptr,
       "Cannot locate MHS, Please set the MV environmental variable.\n"},
      {"empty", NicknameEditorMain, "",
       "Cannot locate MHS, Please set the MV environmental variable.\n"},
      {"too long", UserDirectoryEditorMain, nullptr,
       "The MV environmental variable is too long: the MHS path may have at most 99 "
       "characters.\n"},
      {"missing file", UserDirectoryEditorMain, "C:/",
       "Error 2 (2h) opening file C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n"},
      {"missing directory", NicknameEditorMain, "C:\\NOWHERE",
       "Error 3 (3h) opening file C:\\NOWHERE\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This row is picked by its name and must be tested before c.mv, because its null mv would
    // otherwise unset MV. The value is 3 + 96 + 2 = 101 characters as set; the doubled backslash
    // at the end becomes one, which leaves 100, one above the limit of 99.
    if (std::string(c.name) == "too long")
      m.SetEnv("MV", "C:\\" + std::string(96, 'D') + "\\\\");  // 100 once normalised
    else if (c.mv)
      m.SetEnv("MV", c.mv);
    else
      m.UnsetEnv("MV");
    // The key script is empty, since a fatal start ends before it waits for a key.
    auto r = Run(c.main, {"X"}, Keys());
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(m.Exists(kBook)) << "USERROLL never creates a directory file";
    EXPECT_FALSE(m.Exists(std::string(kPublic) + "USERROLL.$$$"));
  }
}

// A work file that a run of either editor holds (it created it) cannot be
// created again by a second run: that run ends through the create error and
// the held file keeps what the first run put in it.
TEST_F(StartupTest, AWorkFileAnotherRunHoldsEndsTheSecondRun) {
  WriteBook({Header(), User("A"), Nick("N")});
  for (std::string work : {"USERROLL.$$$", "ALIASED.TMP"}) {
    SCOPED_TRACE(work);
    work = kPublic + work;
    // A second machine on the same disk plays the other run. Its handle stays open during the
    // editor's run, which is what makes the create fail with error 32, a sharing violation, and
    // not with the message for files left behind.
    pctest::TestMachine first(pctest::TestMachine::SameDisk(m));
    dos::u16 held = 0, w = 0;
    ASSERT_EQ(first.dos().Create(work.c_str(), 0, &held), 0);
    // 19 is the length of the text without its closing NUL.
    ASSERT_EQ(first.dos().Write(held, "first run's records", 19, &w), 0);
    auto r = work.find("USERROLL") != std::string::npos ? UserRoll(Keys()) : Aliased(Keys());
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Error 32 (20h) creating file " + work + ".\n");
    EXPECT_EQ(m.ReadFile(work), "first run's records");
    EXPECT_EQ(Book(), FileBytes({Header(), User("A"), Nick("N")}));
    // The handle is closed only after the checks. The file itself stays on the disk, which does
    // not disturb the next pass because that one runs the other editor with its own work file
    // names.
    first.dos().Close(held);
  }
}

TEST_F(StartupTest, AnMvOf99CharactersIsTaken) {
  std::string root = "C:\\";
  // Ten parts of eight letters and a backslash bring the length from 3 to 93, and the last part of
  // five letters and a backslash to 99, the longest root that is accepted. No part is longer than
  // the eight characters of a DOS name.
  for (int i = 0; i < 10; ++i) root += "DDDDDDDD\\";
  root += "DDDDD\\";
  ASSERT_EQ(root.size(), 99u);
  m.MakeDir(root + "MHS\\MAIL\\PUBLIC");
  m.WriteFile(root + "MHS\\MAIL\\PUBLIC\\NETDIR.TAB", FileBytes({Header()}));
  m.SetEnv("MV", root);
  auto r = UserRoll(Keys().Esc());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
}

// A run killed after it cut the book: the book is empty, and the complete
// new contents are only in the $$$ file. Any work file found that no run
// holds stops the next start, which changes nothing.
TEST_F(StartupTest, LeftOverWorkFilesStopTheStartAndStayAsTheyAre) {
  // The two work files get different contents, so a run that swapped, joined or rewrote them would
  // fail the comparison.
  const std::string complete = FileBytes({Header(), User("A"), Nick("N")});
  const std::string second = FileBytes({Marked(User("B"), 3)});
  struct Case {
    const char* name;
    ProgramMain main;
    const char* program;
    std::vector<std::string> args;
    // work and tmp say which files are laid out before the run, and also which must exist after
    // it. read_only applies to the $$$ file.
    bool work, tmp, read_only;
    std::string err;
  } cases[] = {
      {"USERROLL, both", UserDirectoryEditorMain, "USERROLL", {}, true, true, false,
       "USERROLL did not start: work files C:\\MHS\\MAIL\\PUBLIC\\USERROLL.$$$ and "
       "C:\\MHS\\MAIL\\PUBLIC\\USERROLL.TMP were left by a run that did not end.\n"
       "They may hold the only complete copy of C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB or of another "
       "directory file.\n"
       "Keep the copy that is needed, delete the work files and start USERROLL again.\n"},
      {"USERROLL, $$$ only, read-only", UserDirectoryEditorMain, "USERROLL", {}, true, false, true,
       "USERROLL did not start: work file C:\\MHS\\MAIL\\PUBLIC\\USERROLL.$$$ was left by a run "
       "that did not end.\n"
       "It may hold the only complete copy of C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB or of another "
       "directory file.\n"
       "Keep the copy that is needed, delete the work files and start USERROLL again.\n"},
      {"ALIASED, TMP only", NicknameEditorMain, "ALIASED", {}, false, true, false,
       "ALIASED did not start: work file C:\\MHS\\MAIL\\PUBLIC\\ALIASED.TMP was left by a run "
       "that did not end.\n"
       "It may hold the only complete copy of C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB or of another "
       "directory file.\n"
       "Keep the copy that is needed, delete the work files and start ALIASED again.\n"},
      // A missing book: no question is asked and no book is made.
      {"ALIASED, new book", NicknameEditorMain, "ALIASED", {"sales"}, true, true, false,
       "ALIASED did not start: work files C:\\MHS\\MAIL\\PUBLIC\\ALIASED.$$$ and "
       "C:\\MHS\\MAIL\\PUBLIC\\ALIASED.TMP were left by a run that did not end.\n"
       "They may hold the only complete copy of C:\\MHS\\MAIL\\PUBLIC\\SALES.TAB or of another "
       "directory file.\n"
       "Keep the copy that is needed, delete the work files and start ALIASED again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty book stands for the one that was cut before the new contents were copied in. It is
    // written again for each row.
    m.WriteFile(kBook, "");
    std::string work = std::string(kPublic) + c.program + ".$$$";
    std::string tmp = std::string(kPublic) + c.program + ".TMP";
    if (c.work) m.WriteFile(work, complete);
    if (c.tmp) m.WriteFile(tmp, second);
    if (c.read_only) {
      ASSERT_EQ(m.dos().SetAttributes(work.c_str(), dos::kAttrReadOnly), 0);
    }

    // The program name goes first, as argv[0]; a directory base name, if the row has one, follows
    // as argv[1].
    std::vector<std::string> args{c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(c.main, args, Keys());
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dev->shots.size(), first_shot_) << "no key was read";
    EXPECT_EQ(Book(), "");
    EXPECT_EQ(m.Exists(work), c.work);
    EXPECT_EQ(m.Exists(tmp), c.tmp);
    if (c.work) {
      EXPECT_EQ(m.ReadFile(work), complete);
    }
    if (c.tmp) {
      EXPECT_EQ(m.ReadFile(tmp), second);
    }
    EXPECT_FALSE(m.Exists(std::string(kPublic) + "SALES.TAB"));

    if (c.read_only) {
      // DOS refuses to delete a read-only file, so the attribute has to be cleared before the
      // clean-up below.
      ASSERT_EQ(m.dos().SetAttributes(work.c_str(), 0), 0);
    }
    // Rows of the same program share file names: the second row expects no TMP file, which holds
    // only if the one from the first row is gone. Deleting a file that the row did not make simply
    // fails, and the result is not looked at.
    m.dos().Delete(work.c_str());
    m.dos().Delete(tmp.c_str());
  }
}

// A directory in a work file's place: the run ends with the create error
// for that file and takes away the $$$ file it made.
TEST_F(StartupTest, AWorkFileThatCannotBeMadeEndsTheRunAndLeavesNothingBehind) {
  WriteBook({Header(), User("A")});
  std::string work = std::string(kPublic) + "USERROLL.$$$";
  std::string tmp = std::string(kPublic) + "USERROLL.TMP";
  // With TMP blocked, the $$$ file has already been made and must be removed again. With $$$
  // blocked, the run ends at the first create and TMP must not appear.
  for (const std::string& blocked : {tmp, work}) {
    SCOPED_TRACE(blocked);
    m.MakeDir(blocked);
    auto r = UserRoll(Keys());
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Error 5 (5h) creating file " + blocked + ".\n");
    // When $$$ is the blocked name, what exists there is the directory made above, not a file of
    // the run.
    EXPECT_EQ(m.Exists(work), blocked == work) << "no $$$ file of this run is left";
    EXPECT_FALSE(blocked == work && m.Exists(tmp));
    EXPECT_EQ(Book(), FileBytes({Header(), User("A")}));
    // The directory has to go before the next pass, or both names would be blocked at once.
    ASSERT_EQ(m.dos().RmDir(blocked.c_str()), 0);
  }
}

TEST_F(StartupTest, BaseNameIsTheFirstArgumentCutToEightAndUpperCased) {
  WriteBook({Header(), User("SALESMAN", "From Sales")}, "C:\\MHS\\MAIL\\PUBLIC\\SALES.TAB");
  auto r = UserRoll(Keys().Mark("list").Esc(), {"sales", "ignored"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(At("list").Has("SALESMAN - From Sales"));

  r = Aliased(Keys().Mark("create").Text("Y").Esc().Esc(), {"VeryLongName"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(At("create").Has("Create Address Book:  VERYLONG?"));
  // A new book is 128 zero bytes. The string is built from a count because a literal would end at
  // its first NUL.
  EXPECT_EQ(m.ReadFile(std::string(kPublic) + "VERYLONG.TAB"), std::string(128, '\0'));
}

TEST_F(StartupTest, WarningOnlyForApplicationsOtherThanPostmast) {
  DirectoryRecord plain = User("A");
  // The two spellings show that the comparison ignores case, and slots 0 and 3 that an application
  // name need not be in the first slot.
  plain.SetText(mhs::AppNameField(0), "postmast");
  plain.SetText(mhs::AppNameField(3), "PostMast");
  WriteBook({Header(), plain});
  auto r = UserRoll(Keys().Mark("first").Esc());
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(At("first").Has("WARNING"));
  EXPECT_TRUE(At("first").Has("Dovrant!/MHS Defined Users:"));

  // One foreign application in one record is enough, here in slot 2 of the last record.
  DirectoryRecord foreign = User("B");
  foreign.SetText(mhs::AppNameField(2), "MHSMAIL");
  WriteBook({Header(), plain, foreign});
  r = UserRoll(Keys().Mark("warning").Key(window::kKeyEsc));
  EXPECT_EQ(r.code, 0);
  const Shot& w = At("warning");
  // Rows 10 to 15, columns 10 to 70: the four lines inside, centred, in 4Fh.
  EXPECT_TRUE(w.lines[11].find("WARNING:") != std::string::npos);
  EXPECT_TRUE(w.lines[12].find("This procedure assumes that all MHS users") != std::string::npos);
  EXPECT_TRUE(w.lines[13].find("will be Dovrant! users.") != std::string::npos);
  EXPECT_TRUE(w.lines[14].find("Continue? (Y/N)") != std::string::npos);
  EXPECT_EQ(w.Attr(11, 40), "4F");
  EXPECT_EQ(w.Attr(16, 12), "08");  // the shadow
  EXPECT_EQ(w.cursor_row, 14);
  // The window starts at column 10 and its border takes one column, so column 57 inside it is 68
  // on the screen. Row 14 comes about the same way: 10 + 1 + 3.
  EXPECT_EQ(w.cursor_column, 11 + 57);
  // Esc skipped the list and the question; the work files are gone.
  EXPECT_EQ(dev->shots.size() - first_shot_, 1u);
  EXPECT_EQ(Book(), FileBytes({Header(), plain, foreign}));
  EXPECT_FALSE(m.Exists(std::string(kPublic) + "USERROLL.$$$"));
  EXPECT_FALSE(m.Exists(std::string(kPublic) + "USERROLL.TMP"));
}

TEST_F(StartupTest, CreateQuestionAnsweredNoEndsWith255AndCreatesNothing) {
  // N and Esc both count as a refusal. The exit code is 255 as for a fatal start, but nothing goes
  // to the error stream.
  for (window::u16 answer : {window::u16(window::AsciiKey('n')), window::u16(window::kKeyEsc)}) {
    auto r = Aliased(Keys().Mark("create").Key(answer), {"SALES"});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "");
    const Shot& s = At("create");
    EXPECT_TRUE(s.Has("Create Address Book:  SALES?"));
    EXPECT_EQ(s.cursor_column, 16 + 47);
    EXPECT_FALSE(m.Exists(std::string(kPublic) + "SALES.TAB"));
    EXPECT_FALSE(m.Exists(std::string(kPublic) + "ALIASED.$$$"));
  }
}

TEST_F(StartupTest, WithoutTheShellAliasedMakesNoAccessCheck) {
  DirectoryRecord header;
  // The header names an owner, and the menu still opens. ALIASED reports a failed access-level
  // call on standard output, so the empty output below shows that no such call was reported.
  header.SetText(mhs::kOwner, "SOMEONE");
  WriteBook({header, Nick("A")});
  auto r = Aliased(Keys().Mark("menu").Esc());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(At("menu").Has("ALIASED v1.22"));
}

}  // namespace
}  // namespace edtest

namespace edtest {
namespace {

TEST_F(StartupTest, ABookThatCannotBeCreatedEndsTheRunAfterTheQuestion) {
  // A name whose link leads nowhere: not found to the open, and not creatable.
  std::filesystem::create_symlink("/nonexistent/dir/book",
                                  m.HostPath("C:\\MHS\\MAIL\\PUBLIC") + "/SALES.TAB");
  // The script ends with the answer, because the run must stop at the failed create without
  // waiting for another key.
  auto r = Aliased(Keys().Mark("create").Text("Y"), {"SALES"});
  EXPECT_EQ(r.code, 255);
  EXPECT_TRUE(At("create").Has("Create Address Book:  SALES?"));
  EXPECT_EQ(r.err, "Error 5 (5h) creating file C:\\MHS\\MAIL\\PUBLIC\\SALES.TAB.\n");
  EXPECT_FALSE(m.Exists(std::string(kPublic) + "ALIASED.$$$"));
}

}  // namespace
}  // namespace edtest
