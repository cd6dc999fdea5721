// Whole runs of the clean-up on a machine without the NetWare shell: the
// MHS tree on drive C:, mailboxes under USERS\<user>\DVMBOX\ and, with
// MHS on a local drive, under POSTMAST\.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boxtrim.h"
#include "directory_record.h"
#include "tests/mailbox_fixture.h"
#include "testing/test_machine.h"

namespace mailbox_cleanup {
namespace {

using testing::PartList;
using testing::Record;

const char kBanner[] = "\nBOXTRIM v1.20\nDovrant! Mailbox Cleanup Utility\n\n";
const char kPass2[] = "\nPass 2 -- Processing MHS DVMBOX Directories\n";

// Joins the records without any separator, as NETDIR.TAB holds them.
std::string NetDir(const std::vector<mhs::DirectoryRecord>& records) {
  std::string out;
  for (const auto& r : records) out.append(reinterpret_cast<const char*>(r.data()), r.size());
  return out;
}

// Puts a blank record before the users and a nickname after them. Neither counts as a user:
// Users({"CLERK1"}) writes three records, and the runs sort one user.
std::string Users(const std::vector<std::string>& names) {
  std::vector<mhs::DirectoryRecord> records{mhs::DirectoryRecord()};
  for (const auto& n : names) records.push_back(mhs::DirectoryRecord::User(n, "Full " + n, "PW"));
  records.push_back(mhs::DirectoryRecord::Nickname("NICK", "comment", "SOMEONE@HOST"));
  return NetDir(records);
}

// The length test keeps a name of more than 20 characters whole, since resize would shorten it.
std::string Line(const std::string& user, const std::string& result) {
  std::string padded = user;
  if (padded.size() < 20) padded.resize(20, ' ');
  return "Processing User " + padded + result;
}

// The default third pass: every user's mailbox there is missing.
std::string NoBoxes(const std::vector<std::string>& users) {
  std::string s = "\nPass 3 -- Processing DVMBOX=C:\\NOBOXES\\ setting\n";
  for (const auto& u : users) s += Line(u, "OK!\n");
  return s;
}

// One heading without a number, then one for each user, each ending in '\r' so that the next
// overwrites it. Sorting(0) is the heading alone.
std::string Sorting(int users) {
  std::string s = "Sorting Users...\r";
  for (int i = 1; i <= users; ++i) s += "Sorting Users..." + std::to_string(i) + "\r";
  return s;
}

// Gives each test a fresh machine with a directory file for CLERK1 and both variables set. The
// machine lives as long as the test, so a second Run() meets the files that the first one left,
// and several tests depend on that.
class BoxtrimRunTest : public ::testing::Test {
 protected:
  BoxtrimRunTest() {
    machine.WriteFile(kNetDir, Users({"CLERK1"}));
    // Every drive is local here, so a third pass always runs: by default
    // through a root where no mailbox exists.
    machine.SetEnv("MAIL", "C:\\MHS\\MAIL");
    machine.SetEnv("DVMBOX", "C:\\NOBOXES");
  }

  pctest::RunResult Run(std::vector<std::string> args = {"BOXTRIM"}) {
    return machine.Run(MailboxCleanupMain, args);
  }
  std::string Box(const std::string& user, const std::string& file) const {
    return "C:\\MHS\\MAIL\\USERS\\" + user + "\\DVMBOX\\" + file;
  }
  // Changes the date through an open handle, with a fixed time of 9:00. A failed ASSERT leaves
  // this helper but not the calling test.
  void SetDate(const std::string& path, int year, int month, int day) {
    dos::u16 handle = 0;
    ASSERT_EQ(machine.dos().Open(path.c_str(), dos::kOpenReadWrite, &handle), dos::kOk) << path;
    machine.dos().SetFileTime(handle, dos::PackDate(year, month, day), dos::PackTime(9, 0, 0));
    machine.dos().Close(handle);
  }
  // A file written on the fixed day of the test machine's clock.
  void WriteToday(const std::string& path, const std::string& bytes = "x") {
    machine.WriteFile(path, bytes);
    // The date is stamped last, because writing the file would set it again. Files written without
    // this step do not count as today's, so the clean-up may delete them.
    SetDate(path, 1994, 6, 15);
  }

  static constexpr const char* kNetDir = "C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB";
  pctest::TestMachine machine;
};

// One mailbox that holds a case for each rule: files kept through an index, a part list, a folder
// or the log, files kept by their own name or date, and files that must go.
TEST_F(BoxtrimRunTest, CleansMailboxKeepingWhatMustStay) {
  // MAIL.DAT holds two whole records: a message with an attachment, and a record marked as a part
  // list whose message name, PARTS, is the file that lists the parts.
  std::string index = Record("MSG1", "ATT1") + Record("PARTS", "", 1, 1, true);
  machine.WriteFile(Box("CLERK1", "MAIL.DAT"), index);
  // The second field of a part entry is not a file name to the clean-up. ORPHAN9 stands there and
  // is deleted below, while PART1 in the first field is kept.
  machine.WriteFile(Box("CLERK1", "PARTS"), PartList({{"PART1", "ORPHAN9"}}));
  machine.WriteFile(Box("CLERK1", "FOLDER.FLD"), Record("FOLDMSG"));
  machine.WriteFile(Box("CLERK1", "MAIL.LOG"), Record("LOGMSG") + "half a record");
  // The first five are referenced by an index or a part list. The other five are referenced by
  // nothing and stay because of their names.
  for (const char* kept : {"MSG1", "ATT1", "PART1", "FOLDMSG", "LOGMSG", "LOGIN", "NETMAIL",
                           "NET", "KEEP.TXT", "ORPHAN.X"}) {
    machine.WriteFile(Box("CLERK1", kept), "kept");
  }
  // NE goes although NET and NETMAIL stay, so a name has to hold all three letters to be spared.
  for (const char* gone : {"ORPHAN1", "ORPHAN9", "NE"}) machine.WriteFile(Box("CLERK1", gone), "x");
  WriteToday(Box("CLERK1", "FRESH"));
  // DELETED.DAT goes even though it bears today's date, the very thing that saves FRESH.
  WriteToday(Box("CLERK1", "DELETED.DAT"));

  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  // The three are ORPHAN1, ORPHAN9 and NE. DELETED.DAT is removed as well but is not part of the
  // count.
  EXPECT_EQ(r.out, kPass2 + Line("CLERK1", "3 files deleted.\n") + NoBoxes({"CLERK1"}));
  EXPECT_EQ(r.err, kBanner + Sorting(1) + Sorting(1) + "\nProcess Complete!\n");

  for (const char* kept : {"MSG1", "ATT1", "PART1", "FOLDMSG", "LOGMSG", "LOGIN", "NETMAIL", "NET",
                           "KEEP.TXT", "ORPHAN.X", "FRESH", "PARTS"}) {
    EXPECT_TRUE(machine.Exists(Box("CLERK1", kept))) << kept;
  }
  for (const char* gone : {"ORPHAN1", "ORPHAN9", "NE", "DELETED.DAT"}) {
    EXPECT_FALSE(machine.Exists(Box("CLERK1", gone))) << gone;
  }
  EXPECT_EQ(machine.ReadFile(Box("CLERK1", "MAIL.DAT")), index);
  // The log is cut behind its one whole record, to 1096 bytes. MAIL.DAT had no tail and stays byte
  // for byte the same.
  EXPECT_EQ(machine.ReadFile(Box("CLERK1", "MAIL.LOG")), Record("LOGMSG"));
}

// More folders to be cut than the handle table lets the clean-up hold:
// every one of them counts, the first ones in search order are cut, and
// the others wait for the runs after.
TEST_F(BoxtrimRunTest, ManyFoldersAllCountAndAreCutOverRuns) {
  const int folders = 30;
  std::vector<std::string> in_order;
  for (int i = 0; i < folders; ++i) {
    char n[3];
    // Two digits with a leading zero keep the search order equal to the numeric order, which the
    // expected cuts rely on; with the NUL they fill n.
    std::snprintf(n, sizeof n, "%02d", i);
    in_order.push_back(n);
    machine.WriteFile(Box("CLERK1", std::string("F") + n + ".FLD"),
                      Record(std::string("MSG") + n) + "torn");
    machine.WriteFile(Box("CLERK1", std::string("MSG") + n), "x");
  }
  machine.WriteFile(Box("CLERK1", "ORPHAN"), "x");
  // Tells for each folder whether it has been cut: after a cut the file equals its single record,
  // before it the torn tail is still there.
  auto cut = [&] {
    std::vector<bool> done;
    for (const std::string& n : in_order) {
      done.push_back(machine.ReadFile(Box("CLERK1", "F" + n + ".FLD")) == Record("MSG" + n));
    }
    return done;
  };
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "1 files deleted.\n") + NoBoxes({"CLERK1"}));
  std::vector<bool> expected(folders, false);
  // The first run holds and cuts 13 folders, F00 to F12. F13 to F29 keep their tails.
  for (int i = 0; i < HeldIndexFiles::kLimit; ++i) expected[i] = true;
  EXPECT_EQ(cut(), expected);
  // The messages of the folders not yet cut must survive too: their records were read and marked
  // even though the files were closed uncut.
  for (const std::string& n : in_order) EXPECT_TRUE(machine.Exists(Box("CLERK1", "MSG" + n))) << n;

  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "OK!\n") + NoBoxes({"CLERK1"}));
  // Three runs are needed for 30 folders: 13, then 13, then the last 4. The single orphan went in
  // the first run, so these two delete nothing.
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "OK!\n") + NoBoxes({"CLERK1"}));
  EXPECT_EQ(cut(), std::vector<bool>(folders, true));
  for (const std::string& n : in_order) EXPECT_TRUE(machine.Exists(Box("CLERK1", "MSG" + n))) << n;
}

// A part-list mark on a record whose name is no file (a directory, "."
// or "..") gives it no parts; the mailbox is cleaned all the same.
TEST_F(BoxtrimRunTest, PartListNamingNoFileDoesNotBlockTheMailbox) {
  machine.MakeDir(Box("CLERK1", "SUB"));
  // The names are a directory, the parent and the mailbox itself. None of them can be read as a
  // part list, but the attachment of each record still counts, so ATT1 to ATT3 stay and ORPHAN is
  // the one deletion.
  machine.WriteFile(Box("CLERK1", "MAIL.DAT"), Record("SUB", "ATT1", 1, 1, true) +
                                                   Record("..", "ATT2", 1, 1, true) +
                                                   Record(".", "ATT3", 1, 1, true));
  for (const char* f : {"ATT1", "ATT2", "ATT3", "ORPHAN"}) machine.WriteFile(Box("CLERK1", f), "x");
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "1 files deleted.\n") + NoBoxes({"CLERK1"}));
  for (const char* f : {"ATT1", "ATT2", "ATT3"}) EXPECT_TRUE(machine.Exists(Box("CLERK1", f))) << f;
  EXPECT_FALSE(machine.Exists(Box("CLERK1", "ORPHAN")));
}

TEST_F(BoxtrimRunTest, FileWrittenTodayGoesOnALaterDay) {
  WriteToday(Box("CLERK1", "ORPHAN"));
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "OK!\n") + NoBoxes({"CLERK1"}));
  EXPECT_TRUE(machine.Exists(Box("CLERK1", "ORPHAN")));
  // The file keeps its date of 15 June and the clock moves to the 16th, so the same orphan that
  // was spared a moment ago is now deleted.
  machine.SetClock(dos::DateTime{1994, 6, 16, 8, 0, 0});
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "1 files deleted.\n") + NoBoxes({"CLERK1"}));
  EXPECT_FALSE(machine.Exists(Box("CLERK1", "ORPHAN")));
}

TEST_F(BoxtrimRunTest, FailedDeletionIsNotCounted) {
  for (const char* f : {"ORPHAN1", "ORPHAN2", "STUCK"}) machine.WriteFile(Box("CLERK1", f), "x");
  // DOS refuses to delete a read-only file, so STUCK stays and the count is 2 out of 3 orphans.
  ASSERT_EQ(machine.dos().SetAttributes(Box("CLERK1", "STUCK").c_str(), dos::kAttrReadOnly),
            dos::kOk);
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "2 files deleted.\n") + NoBoxes({"CLERK1"}));
  EXPECT_TRUE(machine.Exists(Box("CLERK1", "STUCK")));
  // The only deletion left fails: nothing deleted, OK!.
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "OK!\n") + NoBoxes({"CLERK1"}));
}

TEST_F(BoxtrimRunTest, UsersAreSortedWithoutRegardToCase) {
  // Neither sorted nor of one case. Ordering by byte value would put adam last, behind ZED; the
  // expected order puts it first, and each name is printed in the case it was stored in.
  machine.WriteFile(kNetDir, Users({"ZED", "adam", "Mike", "B_1"}));
  pctest::RunResult r = Run();
  EXPECT_EQ(r.out, kPass2 + Line("adam", "OK!\n") + Line("B_1", "OK!\n") + Line("Mike", "OK!\n") +
                       Line("ZED", "OK!\n") + NoBoxes({"adam", "B_1", "Mike", "ZED"}));
  // The list is sorted once for pass 2 and once for pass 3, hence two runs of progress text.
  EXPECT_EQ(r.err, kBanner + Sorting(4) + Sorting(4) + "\nProcess Complete!\n");
}

TEST_F(BoxtrimRunTest, DirectoryWithoutUsersGivesHeadingsAndProgressOnly) {
  // A blank record and a nickname: the file can be read but yields no user. Both passes then print
  // their heading and no user line, and the exit code is still 0.
  machine.WriteFile(kNetDir, NetDir({mhs::DirectoryRecord(),
                                     mhs::DirectoryRecord::Nickname("NICK", "c", "A@B")}));
  machine.SetEnv("DVMBOX", "ALT");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string(kPass2) + "\nPass 3 -- Processing DVMBOX=ALT\\ setting\n");
  EXPECT_EQ(r.err, kBanner + Sorting(0) + Sorting(0) + "\nProcess Complete!\n");
}

TEST_F(BoxtrimRunTest, ShortLastDirectoryRecordStillCounts) {
  std::string file = Users({"CLERK1"});
  // Three records of 128 bytes make 384; without the nickname 256 are left, a blank record and
  // CLERK1.
  file.resize(file.size() - 128);  // drop the nickname
  mhs::DirectoryRecord last = mhs::DirectoryRecord::User("LAST", "", "");
  // The file now ends 10 bytes into its third record. These hold enough for the user type and the
  // name LAST, so the user must be listed although the rest of the record is absent.
  file.append(reinterpret_cast<const char*>(last.data()), 10);
  machine.WriteFile(kNetDir, file);
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "OK!\n") + Line("LAST", "OK!\n") +
                           NoBoxes({"CLERK1", "LAST"}));
}

TEST_F(BoxtrimRunTest, ThirdPassFollowsDvmboxKeepingItsCase) {
  // The heading shows the value in lower case as it was set, with a backslash added. DOS ignores
  // case in file names, so the mailbox under C:\BOXES is still the one reached.
  machine.SetEnv("DVMBOX", "c:\\boxes");
  machine.WriteFile("C:\\BOXES\\CLERK1\\ORPHAN", "x");
  // This orphan has to outlast the first run, where DVMBOX points elsewhere, and is deleted in the
  // second.
  machine.WriteFile("C:\\ALT\\CLERK1\\ORPHAN", "x");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.out, kPass2 + Line("CLERK1", "OK!\n") +
                       "\nPass 3 -- Processing DVMBOX=c:\\boxes\\ setting\n" +
                       Line("CLERK1", "1 files deleted.\n"));
  EXPECT_FALSE(machine.Exists("C:\\BOXES\\CLERK1\\ORPHAN"));

  // ALT is a directory like any other, relative to the current one.
  machine.SetEnv("DVMBOX", "ALT");
  r = Run();
  EXPECT_EQ(r.out, kPass2 + Line("CLERK1", "OK!\n") +
                       "\nPass 3 -- Processing DVMBOX=ALT\\ setting\n" +
                       Line("CLERK1", "1 files deleted.\n"));
  EXPECT_FALSE(machine.Exists("C:\\ALT\\CLERK1\\ORPHAN"));
}

TEST_F(BoxtrimRunTest, LocalMhsCleansPostmasterMailboxes) {
  machine.UnsetEnv("DVMBOX");
  machine.UnsetEnv("MAIL");
  machine.SetEnv("MV", "c:");
  machine.WriteFile("C:\\POSTMAST\\CLERK1\\ORPHAN", "x");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.out, kPass2 + Line("CLERK1", "OK!\n") +
                       "\nPass 3 -- Processing DVMBOX=C:\\POSTMAST\\ setting\n" +
                       Line("CLERK1", "1 files deleted.\n"));
  EXPECT_FALSE(machine.Exists("C:\\POSTMAST\\CLERK1\\ORPHAN"));

  // With MAIL set the postmaster root lies below the mail directory.
  machine.SetEnv("MAIL", "c:\\mhs\\mail");
  machine.WriteFile("C:\\MHS\\MAIL\\POSTMAST\\CLERK1\\ORPHAN", "x");
  r = Run();
  EXPECT_EQ(r.out, kPass2 + Line("CLERK1", "OK!\n") +
                       "\nPass 3 -- Processing DVMBOX=C:\\MHS\\MAIL\\POSTMAST\\ setting\n" +
                       Line("CLERK1", "1 files deleted.\n"));
  EXPECT_FALSE(machine.Exists("C:\\MHS\\MAIL\\POSTMAST\\CLERK1\\ORPHAN"));
}

TEST_F(BoxtrimRunTest, UncMailDirectoryHasNoThirdPass) {
  machine.UnsetEnv("DVMBOX");
  // The ':' stands at index 7 and not at 1, so this is taken as a NetWare path and becomes
  // \\FS1\SYS\MHS\MAIL\. Its second character is a backslash, not a drive's colon.
  machine.SetEnv("MAIL", "FS1/SYS:MHS\\MAIL");
  pctest::RunResult r = Run();
  // Without a network the UNC directory file cannot be opened either.
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, std::string(kPass2) + "Error opening MHS file:  \\\\FS1\\SYS\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB\n");
}

TEST_F(BoxtrimRunTest, FatalTextsEndWith255) {
  // MV was not set by the fixture, so now neither variable leads to a mail directory.
  machine.UnsetEnv("MAIL");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, std::string(kPass2) +
                       "Cannot Locate MHS, Please set MV environmental variable.\n");
  // The banner alone: the run stops before any user is read or sorted. DVMBOX is still set, but
  // the third pass is not reached.
  EXPECT_EQ(r.err, kBanner);

  // A mail directory can be named now, but it has no NETDIR.TAB. The message shows the path as
  // built from MV.
  machine.SetEnv("MV", "C:\\ELSEWHERE");
  r = Run();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, std::string(kPass2) +
                       "Error opening MHS file:  C:\\ELSEWHERE\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB\n");
  EXPECT_EQ(r.err, kBanner);
}

TEST_F(BoxtrimRunTest, ServerArgumentIsIgnoredWithoutShell) {
  // The same argument ends the run with 255 when the shell is there. Here it has no effect, and
  // the run goes through passes 2 and 3 as usual.
  pctest::RunResult r = Run({"BOXTRIM", "NOSUCHSERVER"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kPass2 + Line("CLERK1", "OK!\n") + NoBoxes({"CLERK1"}));
}

TEST_F(BoxtrimRunTest, MailboxOfFifteenThousandFilesIsLeftAlone) {
  // F0 to F14997 referenced, F14998 an orphan; the index has a torn tail.
  std::string dir = machine.HostPath("C:\\MHS\\MAIL\\USERS\\CLERK1\\DVMBOX") + "/";
  std::string records;
  // One record for each name, so 14998 messages are referenced by the index.
  for (int i = 0; i < 14998; ++i) records += Record("F" + std::to_string(i));
  machine.WriteFile(Box("CLERK1", "MAIL.DAT"), records + "tail");
  // Creates an empty file through the host path. The directory has to exist already, which writing
  // MAIL.DAT above has seen to. A failed ASSERT returns from the lambda, not from the test.
  auto touch = [&](int i) {
    std::FILE* f = std::fopen((dir + "F" + std::to_string(i)).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  };
  // F0 to F14998 are 14999 candidates, one below the 15000 slots of MailboxCandidateTable, so the
  // mailbox is still cleaned and its index cut.
  for (int i = 0; i < 14999; ++i) touch(i);
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "1 files deleted.\n") + NoBoxes({"CLERK1"}));
  EXPECT_FALSE(machine.Exists(Box("CLERK1", "F14998")));
  EXPECT_EQ(machine.ReadFile(Box("CLERK1", "MAIL.DAT")), records);

  // 15000 files: not scanned, cut or cleaned.
  touch(14998);
  // F14998 was deleted by the first run and is made again. With F14999 the candidates reach 15000,
  // and that number already counts as too large.
  touch(14999);
  // The first run cut the tail off, so it is put back to show that this run leaves it alone.
  machine.WriteFile(Box("CLERK1", "MAIL.DAT"), records + "tail");
  machine.WriteFile(Box("CLERK1", "DELETED.DAT"), "d");
  // The run goes on to the next pass after such a mailbox; no other user or pass is affected.
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "Mailbox too large!\a\n") + NoBoxes({"CLERK1"}));
  EXPECT_EQ(machine.ReadFile(Box("CLERK1", "MAIL.DAT")), records + "tail");
  EXPECT_TRUE(machine.Exists(Box("CLERK1", "DELETED.DAT")));
  EXPECT_TRUE(machine.Exists(Box("CLERK1", "F14998")));
  EXPECT_TRUE(machine.Exists(Box("CLERK1", "F14999")));
}

// An index file that another station holds open for writing: nothing of
// the mailbox may change, the damaged tail of another index included.
TEST_F(BoxtrimRunTest, IndexHeldOpenElsewhereLeavesMailboxUntouched) {
  std::string dat = Record("MSG1") + "tail";
  machine.WriteFile(Box("CLERK1", "MAIL.DAT"), dat);
  machine.WriteFile(Box("CLERK1", "MAIL.LOG"), Record("MSG2"));
  machine.WriteFile(Box("CLERK1", "DELETED.DAT"), "d");
  for (const char* f : {"MSG1", "MSG2", "ORPHAN"}) machine.WriteFile(Box("CLERK1", f), "x");

  pctest::TestMachine other(pctest::TestMachine::SameDisk(machine));
  dos::u16 held = 0;
  // The other station shares the file freely but has it open for writing. The clean-up opens index
  // files deny-write, which DOS refuses as long as a writer holds the file.
  ASSERT_EQ(other.dos().Open(Box("CLERK1", "MAIL.LOG").c_str(),
                             dos::kOpenWrite | dos::kShareDenyNone, &held),
            dos::kOk);
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kPass2 + Line("CLERK1", "Index file in use or unreadable, mailbox skipped.\n") + NoBoxes({"CLERK1"}));
  // MAIL.DAT itself was readable and had a tail to cut. It is still whole because the cuts wait
  // until every index of the mailbox has been read.
  EXPECT_EQ(machine.ReadFile(Box("CLERK1", "MAIL.DAT")), dat);
  for (const char* f : {"MSG1", "MSG2", "ORPHAN", "DELETED.DAT"}) {
    EXPECT_TRUE(machine.Exists(Box("CLERK1", f))) << f;
  }

  // Once the other station lets go, the mailbox is cleaned.
  other.dos().Close(held);
  // ORPHAN is the one counted deletion, as both messages are referenced. The tail that was spared
  // before is now cut.
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "1 files deleted.\n") + NoBoxes({"CLERK1"}));
  EXPECT_EQ(machine.ReadFile(Box("CLERK1", "MAIL.DAT")), Record("MSG1"));
}

// A part list or a folder that cannot be read might name files that nothing else names. PART1 and
// INFOLDER are such files, so deleting on the strength of the readable indexes would lose them.
TEST_F(BoxtrimRunTest, UnreadablePartListOrFolderLeavesMailboxUntouched) {
  machine.WriteFile(Box("CLERK1", "MAIL.DAT"), Record("PARTS", "", 1, 1, true));
  machine.WriteFile(Box("CLERK1", "PARTS"), PartList({{"PART1", ""}}));
  machine.WriteFile(Box("CLERK1", "PART1"), "x");
  machine.WriteFile(Box("CLERK1", "A.FLD"), Record("INFOLDER"));
  machine.WriteFile(Box("CLERK1", "INFOLDER"), "x");
  for (const char* held_name : {"PARTS", "A.FLD"}) {
    SCOPED_TRACE(held_name);
    // Each round has its own second machine on the same disk and closes its handle at the end, so
    // one file at a time is blocked.
    pctest::TestMachine other(pctest::TestMachine::SameDisk(machine));
    dos::u16 held = 0;
    ASSERT_EQ(other.dos().Open(Box("CLERK1", held_name).c_str(),
                               dos::kOpenReadWrite | dos::kShareDenyNone, &held),
              dos::kOk);
    EXPECT_EQ(Run().out,
              kPass2 + Line("CLERK1", "Index file in use or unreadable, mailbox skipped.\n") + NoBoxes({"CLERK1"}));
    EXPECT_TRUE(machine.Exists(Box("CLERK1", "PART1")));
    EXPECT_TRUE(machine.Exists(Box("CLERK1", "INFOLDER")));
    other.dos().Close(held);
  }
  // With both files free, everything in the mailbox is referenced: the run is a full one and still
  // finds nothing to delete.
  EXPECT_EQ(Run().out, kPass2 + Line("CLERK1", "OK!\n") + NoBoxes({"CLERK1"}));
}

TEST_F(BoxtrimRunTest, NamesThatWouldLeaveTheMailboxRootArePassedOver) {
  std::vector<mhs::DirectoryRecord> records{mhs::DirectoryRecord()};
  for (const char* n : {"..", ".", "A\\B", "C/D", "E:F", "", "OK1"}) {
    // Each record is marked as a user and given its name directly, the empty name included. OK1 is
    // the one name among them that can stand as a directory.
    mhs::DirectoryRecord r;
    r.set_type(mhs::kTypeUser);
    r.SetText(mhs::kName, n);
    records.push_back(r);
  }
  machine.WriteFile(kNetDir, NetDir(records));
  // What ".." would reach: USERS\..\DVMBOX\ is MAIL\DVMBOX\.
  machine.WriteFile("C:\\MHS\\MAIL\\DVMBOX\\VICTIM", "x");
  machine.WriteFile("C:\\MHS\\MAIL\\USERS\\DVMBOX\\VICTIM", "x");
  machine.WriteFile("C:\\MHS\\MAIL\\USERS\\A\\B\\DVMBOX\\VICTIM", "x");
  const std::string skipped = "Not a mailbox name, skipped.\n";
  // The empty name sorts first, then "." before "..", then the letters. The same lines are
  // expected from both passes, since each of them tests the names.
  const std::string lines = Line("", skipped) + Line(".", skipped) + Line("..", skipped) +
                            Line("A\\B", skipped) + Line("C/D", skipped) +
                            Line("E:F", skipped) + Line("OK1", "OK!\n");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.out, kPass2 + lines + "\nPass 3 -- Processing DVMBOX=C:\\NOBOXES\\ setting\n" + lines);
  EXPECT_TRUE(machine.Exists("C:\\MHS\\MAIL\\DVMBOX\\VICTIM"));
  EXPECT_TRUE(machine.Exists("C:\\MHS\\MAIL\\USERS\\DVMBOX\\VICTIM"));
  EXPECT_TRUE(machine.Exists("C:\\MHS\\MAIL\\USERS\\A\\B\\DVMBOX\\VICTIM"));
}

TEST_F(BoxtrimRunTest, UsersBeyondTheTableAreReportedNotCleaned) {
  std::vector<std::string> names;
  for (int i = 0; i < 2502; ++i) {
    char n[9];
    // Counts down, so the order in the file is the reverse of the sorted one: U2501 is read first
    // and U0000 last.
    std::snprintf(n, sizeof n, "U%04d", 2501 - i);
    names.push_back(n);
  }
  machine.WriteFile(kNetDir, Users(names));
  // The last two read (U0001 and U0000) do not fit.
  machine.WriteFile(Box("U0000", "ORPHAN"), "x");
  // U2501 is the first user read and has a place in the table, so its orphan must go; the one of
  // U0000 must stay.
  machine.WriteFile(Box("U2501", "ORPHAN"), "x");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  // 2502 users against 2500 places leave 2 over. U0002 heads the list because U0001 and U0000 were
  // dropped in the order of reading, before the sort.
  const std::string head = std::string(kPass2) +
                           "Too many users: 2 beyond the first 2500 found are not processed.\n" +
                           Line("U0002", "OK!\n");
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_NE(r.out.find(Line("U2501", "1 files deleted.\n")), std::string::npos);
  // A user beyond the table gets no line of its own; the note with the number is all that tells of
  // it.
  EXPECT_EQ(r.out.find("U0000"), std::string::npos);
  EXPECT_TRUE(machine.Exists(Box("U0000", "ORPHAN")));
  // The progress count stops at 2500, the users kept, not at the 2502 in the file.
  EXPECT_NE(r.err.find("Sorting Users...2500\r\nProcess Complete!\n"), std::string::npos);
}

}  // namespace
}  // namespace mailbox_cleanup
