// Whole runs of SHORTMAP at stations of a simulated LAN: mappings from the
// trustees of the MHS user directories, the index rebuild, the missing mail
// directories, and drive A: and the preferred connection given back on
// every exit.
#include "shortmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "netware/store.h"
#include "netware/setup.h"
#include "testing/net_test.h"
#include "tests/map_fixture.h"

namespace name_mapping {
namespace {

// The trustees cover the cases of the scan: STAFFDIR has a group alone, LONGNAME.EXT a group
// before its user, GHOST a user who is deleted in SetUp, and SMITH has more than one directory.
// CLERK and MJONES own directories named like themselves, MJONES with an old mapping to MARY. AB
// and A_B test the sorting.
const char kLan[] = R"(
server FS1
  volume SYS @/fs1/sys
  user ADMIN id 1100
  equals ADMIN SUPERVISOR
  user JSMITH id 1200
  user SMITH id 1300
  user MJONES id 1400
  user CLERK id 1500
  user AB id 1600
  user A_B id 1700
  user GONE id 1800
  group STAFF id 1900 members JSMITH
  property MJONES MHSNAME value MARY
  trustee SYS:MHS/MAIL/USERS/SMITHJ JSMITH DF
  trustee SYS:MHS/MAIL/USERS/MJONES MJONES DF
  trustee SYS:MHS/MAIL/USERS/CLERK CLERK DF
  trustee SYS:MHS/MAIL/USERS/STAFFDIR STAFF 45
  trustee SYS:MHS/MAIL/USERS/GHOST GONE DF
  trustee SYS:MHS/MAIL/USERS/GHOST SMITH DF
  trustee SYS:MHS/MAIL/USERS/LONGNAME.EXT STAFF 45
  trustee SYS:MHS/MAIL/USERS/LONGNAME.EXT SMITH DF
  trustee SYS:MHS/MAIL/USERS/ZZZ SMITH DF
  trustee SYS:MAIL/1100 ADMIN DF
station WSADMIN
  login FS1 ADMIN
  drive F: FS1/SYS:
station WSCLERK
  login FS1 CLERK
  drive F: FS1/SYS:
station WSNOSHELL shell off
)";

const std::string kBanner =
    "\nSHORTMAP v1.01\nDovrant! SMF71 Name Mapping Utility\n"
    "Maps NetWare User Names to SMF71 Short Names\n\n";
const std::string kScanning = "Scanning subdirectories under MHS\\MAIL\\USERS...\n";

// The standard error text of a full run. The counter is rewritten in place: for two users it
// prints "Sorting Users...1" and then "Sorting Users...2", each ended by a carriage return. The
// blanks wipe the line before the next text.
std::string Progress(int users) {
  std::string s = std::string(45, ' ') + "\rSorting Users...\r";
  for (int i = 1; i <= users; ++i) s += "Sorting Users..." + std::to_string(i) + "\r";
  return s + std::string(45, ' ') + "\rVerifying Mailboxes...\r" + std::string(28, ' ') + "\r";
}

class ShortmapTest : public testing::LanFixture {
 protected:
  std::string Description() const override { return kLan; }
  void SetUp() override {
    LanFixture::SetUp();
    if (HasFatalFailure()) return;
    // GONE's trustee entry outlives him: his ID names no object any more.
    lan_->store().Sql("DELETE FROM objects WHERE name = 'GONE'").Run();
    // A directory without trustees; the scan must pass over it without a line.
    std::filesystem::create_directories(dir_ + "/fs1/sys/MHS/MAIL/USERS/EMPTYDIR");
    Spit("fs1/sys/MHS/MAIL/PUBLIC/NETDIR.TAB", HostRecord('G'));
  }

  // Changes the LAN in the words of the description, after it has been loaded. The assertion
  // returns from this helper alone, not from the test that called it.
  void Statement(const std::vector<std::string>& words) {
    std::string error;
    ASSERT_TRUE(netware::RunStatement(*lan_, words, dir_, &error)) << error;
  }

  pctest::RunResult Run(const char* mv = "F:\\", const std::string& station = "WSADMIN") {
    auto m = Station(station);
    if (mv) m->SetEnv("MV", mv);
    pctest::RunResult r = m->Run(ShortNameMappingMain, {"SHORTMAP"});
    // This and the next check run after every exit, so a new way out of the program that forgets
    // to give something back fails in whichever test takes it.
    EXPECT_EQ(Preferred(station), 0) << "the preferred connection is not given back";
    EXPECT_FALSE(HasDrive(station, 'A')) << "drive A: is still mapped";
    return r;
  }
};

TEST_F(ShortmapTest, MapsTheFirstUserTrusteeOfEachDirectoryAndCreatesMissingMailboxes) {
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  // CLERK's directory has his login name and he has no mapping, so nothing changes; MJONES is the
  // same case but loses MARY. STAFFDIR has no user and gets no line. GHOST gets none either,
  // though SMITH is among its trustees: the entry of the deleted user ends the search there. A_B
  // stands before AB because names are compared as small letters: '_' (5Fh) precedes 'b' (62h),
  // though it follows 'B' (42h).
  EXPECT_EQ(r.out, kBanner + kScanning +
                       "Directory: CLERK, User: CLERK \n"
                       "Directory: LONGNAME.EXT, User: SMITH - Alternate name mapping updated.\n"
                       "Directory: MJONES, User: MJONES - Alternate name mapping deleted.\n"
                       "Directory: SMITHJ, User: JSMITH - Alternate name mapping updated.\n"
                       "Directory: ZZZ, User: SMITH - Alternate name mapping updated.\n"
                       "Mailbox created for User A_B.\n"
                       "Mailbox created for User AB.\n"
                       "Mailbox created for User CLERK.\n"
                       "Mailbox created for User GUEST.\n"
                       "Mailbox created for User JSMITH.\n"
                       "Mailbox created for User MJONES.\n"
                       "Mailbox created for User SMITH.\n"
                       "Mailbox created for User SUPERVISOR.\n");
  // SUPERVISOR, ADMIN, GUEST and the six users of the description.
  EXPECT_EQ(r.err, Progress(9));

  EXPECT_EQ(UserMhsName("JSMITH"), "SMITHJ");
  EXPECT_EQ(UserMhsName("SMITH"), "ZZZ");  // the last of his directories
  EXPECT_EQ(UserMhsName("MJONES"), "(none)");
  EXPECT_EQ(UserMhsName("CLERK"), "(none)");
  // LONGNAME.EXT is missing because the index is filled after the whole scan, when SMITH's
  // property already holds ZZZ.
  EXPECT_EQ(IndexNames(), "SMITHJ ZZZ ");
  EXPECT_EQ(IndexOwner("SMITHJ"), "JSMITH");
  EXPECT_EQ(IndexOwner("ZZZ"), "SMITH");
  // Mail directories are named by the user's id, not by his login name: JSMITH's is MAIL/1200.
  for (const char* id : {"1", "1100", "102", "1200", "1300", "1400", "1500", "1600", "1700"}) {
    EXPECT_TRUE(IsDirectory(std::string("fs1/sys/MAIL/") + id)) << id;
  }
  // Created without rights: ADMIN's own assignment stays the only one.
  int mail_trustees = 0;
  // rfind with position 0 tests whether the path begins with MAIL, and the result adds 0 or 1.
  // Paths under MHS/MAIL begin otherwise and are not counted.
  for (const auto& t : lan_->Trustees("FS1")) mail_trustees += t.path.rfind("MAIL", 0) == 0;
  EXPECT_EQ(mail_trustees, 1);

  // A second run finds every mailbox and keeps the mappings.
  r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kBanner + kScanning +
                       "Directory: CLERK, User: CLERK \n"
                       "Directory: LONGNAME.EXT, User: SMITH - Alternate name mapping updated.\n"
                       "Directory: MJONES, User: MJONES \n"
                       "Directory: SMITHJ, User: JSMITH - Alternate name mapping updated.\n"
                       "Directory: ZZZ, User: SMITH - Alternate name mapping updated.\n");
  EXPECT_EQ(IndexNames(), "SMITHJ ZZZ ");
}

TEST_F(ShortmapTest, TwoUsersOfOneNameAreReportedByTheRebuild) {
  // AB is trustee of no directory, so the scan never touches his property and the collision
  // survives until the rebuild.
  Statement({"server", "FS1", "property", "AB", "MHSNAME", "value", "SMITHJ"});
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  // JSMITH comes before AB in the scan; AB keeps his property.
  EXPECT_NE(r.out.find("Directory: ZZZ, User: SMITH - Alternate name mapping updated.\n"
                       "Error 237 (EDh) creating MHSNAME property for AB.\n"
                       "Mailbox created for User A_B.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(IndexOwner("SMITHJ"), "JSMITH");
  EXPECT_EQ(UserMhsName("AB"), "SMITHJ");
}

struct RefusalCase {
  const char* what;
  const char* mv;
  const char* station;
  std::string out;  // after the banner
};

TEST_F(ShortmapTest, RefusalsEndWith255AndLeaveTheStationAsItWas) {
  // Cut to 117 bytes, the record ends at offset 116, just before the kind letter at 117. It must
  // be refused like a record of the wrong kind, not read beyond its end.
  Spit("fs1/sys/SHORT/MHS/MAIL/PUBLIC/NETDIR.TAB", HostRecord('G').substr(0, 117));
  Spit("fs1/sys/LOCAL/MHS/MAIL/PUBLIC/NETDIR.TAB", HostRecord('F'));
  std::filesystem::create_directories(dir_ + "/fs1/sys/EMPTY/MHS/MAIL/PUBLIC");
  const std::string kSupervisor =
      "SUPERVISOR priveleges are required to execute this utility...\n"
      " ...and you don't have them.\n\nHave a nice day!\n";
  const std::string kNotSmf = "\n\aThis program is designed for use with SMF71 ONLY!\a\n";
  const std::string long_mv = "F:\\" + std::string(94, 'D');
  // WSNOSHELL has no drive F:, yet it gets the NetWare message: the shell is checked before MV and
  // the file. WSCLERK passes the file checks and fails only on his rights. One MV is in small
  // letters and still finds LOCAL.
  const std::vector<RefusalCase> cases = {
      {"no shell", "F:\\", "WSNOSHELL", "\n\n\aThis program requires Novell NetWare!\n"},
      {"MV unset", nullptr, "WSADMIN",
       "Cannot Locate MHS, Please set MV environmental variable.\n"},
      // DOS has no empty variable: MV= is not set.
      {"MV empty", "", "WSADMIN", "Cannot Locate MHS, Please set MV environmental variable.\n"},
      {"no file", "F:\\EMPTY", "WSADMIN",
       "DOS Error 2 (2h) accessing F:\\EMPTY\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\nFILE NOT FOUND!\n"},
      {"MV beyond its field", long_mv.c_str(), "WSADMIN",
       "DOS Error 3 (3h) accessing " + long_mv + "\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n"},
      {"host record too short", "F:\\SHORT", "WSADMIN", kNotSmf},
      {"local MHS", "f:\\local", "WSADMIN", kNotSmf},
      {"not a supervisor", "F:\\", "WSCLERK", kSupervisor},
  };
  for (const RefusalCase& c : cases) {
    pctest::RunResult r = Run(c.mv, c.station);
    EXPECT_EQ(r.code, 255) << c.what;
    EXPECT_EQ(r.out, kBanner + c.out) << c.what;
    // Everything SHORTMAP says here goes to standard output; standard error is left to the
    // progress text, which a refused run never reaches.
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(IndexNames(), "(no index)") << c.what;
    // All cases share one bindery, so MARY still being there shows that none of the runs so far
    // has scanned or deleted anything.
    EXPECT_EQ(UserMhsName("MJONES"), "MARY") << c.what;
  }
  EXPECT_FALSE(IsDirectory("fs1/sys/MAIL/1200"));
}

TEST_F(ShortmapTest, AFailedDriveMappingEndsTheRunWithTheIndexRefilled) {
  // The host record is there and the start-up checks pass, but no USERS directory lies beside it,
  // so the mapping of drive A: is the first step to fail.
  Spit("fs1/sys/NOUSERS/MHS/MAIL/PUBLIC/NETDIR.TAB", HostRecord('G'));
  pctest::RunResult r = Run("F:\\NOUSERS");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, kBanner + "Error 156 (9Ch) from MapDrive.\n\a");
  // The index was already emptied when the mapping failed. It is refilled from the users'
  // properties on the way out; otherwise MARY would be lost from it although MJONES still holds
  // the name.
  EXPECT_EQ(IndexNames(), "MARY ");
  EXPECT_EQ(IndexOwner("MARY"), "MJONES");
}

TEST_F(ShortmapTest, AFailedMappingEndsTheRunWithDriveAGivenBack) {
  // LOCKED's properties are written by the server alone.
  Statement({"server", "FS1", "object", "LOCKED", "type", "0001", "security", "41"});
  // BOXES comes before CLERK and the rest, so the run fails at its first directory and the others
  // stay unmapped.
  Statement({"server", "FS1", "trustee", "SYS:MHS/MAIL/USERS/BOXES", "LOCKED", "DF"});
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, kBanner + kScanning +
                       "Directory: BOXES, User: LOCKED \aError 247 (F7h) returned from "
                       "CreateProperty.\n");
  // Only the old mapping is in the index: it was refilled although the scan broke off, and nothing
  // new had been written.
  EXPECT_EQ(IndexNames(), "MARY ");
  EXPECT_FALSE(IsDirectory("fs1/sys/MAIL/1200"));
}

// Standard error that starts a second process holding the store's write
// lock once a text has been written to it.
class HoldStoreAt : public dos::OutputSink {
 public:
  HoldStoreAt(std::string store, std::string text) : store_(std::move(store)), text_(std::move(text)) {}
  // A text may arrive in several pieces, so the search covers all that has been written and not
  // just the latest piece. The holder is started once; later writes find it set and leave it
  // alone.
  void Write(const char* data, std::size_t size) override {
    written.append(data, size);
    if (!holder && written.find(text_) != std::string::npos) {
      holder = std::make_unique<pctest::StoreHolder>(store_);
    }
  }
  std::string written;
  std::unique_ptr<pctest::StoreHolder> holder;

 private:
  std::string store_, text_;
};

// The store write that gives drive A: back fails (another process holds the
// store from the mailbox check on): the run does not end as a success with
// drive A: still mapped, but with the MapDrive error and 255.
TEST_F(ShortmapTest, ARunThatCannotGiveDriveABackDoesNotEndWithZero) {
  auto m = Station("WSADMIN");
  m->SetEnv("MV", "F:\\");
  m->SetEnv("NETSIM_WAIT", "0.3");
  m->Reattach();
  // Static because the lambda below captures nothing and could not reach a local variable.
  static std::shared_ptr<HoldStoreAt> err;
  // This text comes after the scan and the rebuild, so their writes go through. The directories
  // made next do not need the lock, as the mailbox lines in the output show.
  err = std::make_shared<HoldStoreAt>(StorePath(), "Verifying Mailboxes...");
  pctest::RunResult r = m->Run(
      [](Pc& pc, int argc, char** argv) {
        pc.dos.SetStderr(err);
        return ShortNameMappingMain(pc, argc, argv);
      },
      {"SHORTMAP"});
  // If the lock was never taken, the checks below would be judging a different failure.
  ASSERT_TRUE(err->holder && err->holder->holding());
  EXPECT_EQ(r.code, 255);
  const std::string out_end = "Mailbox created for User SUPERVISOR.\nError 254 (FEh) from MapDrive.\n\a";
  // Compares the tail of the output. The minimum keeps the start position from wrapping below zero
  // when the output is shorter than the expected end.
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), out_end.size())), out_end);
  EXPECT_NE(err->written.find("NETSIM " + StorePath() +
                              ", station WSADMIN: busy: another process holds it (waited 0.3 s)\n"),
            std::string::npos)
      << err->written;
  // The store is released and the static pointer cleared here, since otherwise both would last
  // beyond this test.
  err->holder->Release();
  err.reset();
}

TEST(ShortmapUserTableTest, KeepsTwoThousandNamesAndCountsTheRest) {
  auto table = std::make_unique<ShortmapUserTable>();
  // The names run downwards from U2003 to U1. The first 2000, U2003 to U4, fill the table, and U3,
  // U2 and U1 are left out.
  for (int i = 0; i < ShortmapUserTable::kSlots + 3; ++i) {
    table->Add(("U" + std::to_string(ShortmapUserTable::kSlots + 3 - i)).c_str());
  }
  EXPECT_EQ(table->count, ShortmapUserTable::kSlots);
  EXPECT_EQ(table->left_out, 3);
  // Added to a full table and dropped. Had it been stored, it would sort before every U and be
  // name 0 below.
  table->Add(std::string(60, 'L').c_str());
  table->Sort();
  // The order is that of text, not of numbers: U10 precedes U100 and U4, and U999 comes last,
  // after U2003.
  EXPECT_STREQ(table->name(0), "U10");
  EXPECT_STREQ(table->name(ShortmapUserTable::kSlots - 1), "U999");

  ShortmapUserTable small;
  small.Add(std::string(60, 'L').c_str());
  // Of 60 letters 47 are kept, fewer than the 64 bytes of a slot would hold.
  EXPECT_EQ(std::string(small.name(0)), std::string(47, 'L'));
}

TEST_F(ShortmapTest, UsersBeyondTheTableAreReportedAndGetNoMailbox) {
  // With SUPERVISOR, GUEST and the seven users of the description, 2002
  // users; the last two in the scan do not fit.
  ASSERT_TRUE(lan_->store().Transact(true, [&] {
    // Adds 1993 users, U0000 to U1992, to the nine there. Their ids start at 0x10000, above those
    // of the description, so they are scanned last and the surplus falls on them.
    for (int i = 0; i < ShortmapUserTable::kSlots - 7; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "U%04d", i);
      lan_->store()
          .Sql(
              "INSERT INTO objects(server, id, name, type, flags, security) "
              "VALUES('FS1', ?, ?, 1, 0, 49)")
          .Bind(0x10000 + i)
          .Bind(std::string(name))
          .Run();
    }
  }));
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  // Nine users and the 1991 from U0000 to U1990 make 2000, so U1990 is the last to find a slot.
  EXPECT_NE(r.out.find("Mailbox created for User U1990.\n"), std::string::npos);
  EXPECT_EQ(r.out.find("U1991"), std::string::npos);
  EXPECT_EQ(r.out.find("U1992"), std::string::npos);
  EXPECT_NE(r.out.find("Directory: ZZZ, User: SMITH - Alternate name mapping updated.\n"
                       "Too many users: 2 beyond the first 2000 found get no mailbox check.\n"
                       "Mailbox created for User A_B.\n"),
            std::string::npos);
  // The counter goes on for users who find no slot, so it ends at 2002 and not at 2000.
  EXPECT_NE(r.err.find("Sorting Users...2002\r"), std::string::npos);
}

}  // namespace
}  // namespace name_mapping
