// Whole runs of the clean-up at a station with the NetWare shell: pass 1
// over the mail directories of a server's users, the server argument, the
// supervisor test and the preferred connection restored on every exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "boxtrim.h"
#include "directory_record.h"
#include "netware/lan.h"
#include "tests/mailbox_fixture.h"
#include "testing/net_test.h"

namespace mailbox_cleanup {
namespace {

using testing::Record;

// The IDs are hexadecimal and name the mail directories, so CLERK1's mailbox on FS1 is MAIL\1A2F0.
// GUEST and SUPERVISOR are not listed, yet the runs report them too: FS1's four users make six
// lines. WSADMIN is supervisor-equivalent on both servers, WSCLERK is a plain user on FS1 and has
// no user at all on FS2, and WSALONE has no connection.
const char kLan[] = R"(
server FS1
  volume SYS @/fs1/sys
  user CLERK1 id 1A2F0
  user zed id 500
  user PAYROLL id 1A2B
  user ADMIN id 300
  equals ADMIN SUPERVISOR
server FS2
  volume SYS @/fs2/sys
  user CLERK2 id 3001
  user ADMIN id 3002
  equals ADMIN SUPERVISOR
station WSADMIN
  login FS1 ADMIN
  login FS2 ADMIN
  drive F: FS1/SYS:
  preferred FS1
station WSCLERK
  login FS1 PAYROLL
  login FS2
  drive F: FS1/SYS:
  preferred FS1
station WSALONE
  drive C: local @/alone
)";

const char kBanner[] = "\nBOXTRIM v1.20\nDovrant! Mailbox Cleanup Utility\n\n";
const char kPass1[] = "Pass 1 -- Processing NetWare Mail Directories\n";
const char kPass2[] = "\nPass 2 -- Processing MHS DVMBOX Directories\n";

// Names are padded to 20 columns. The length is tested first because resize would cut a longer
// name.
std::string Line(const std::string& user, const std::string& result) {
  std::string padded = user;
  if (padded.size() < 20) padded.resize(20, ' ');
  return "Processing User " + padded + result;
}

class BoxtrimNetTest : public pctest::NetTest {
 protected:
  BoxtrimNetTest() : NetTest("boxnet") {}
  std::string Description() const override { return kLan; }
  void SetUp() override {
    NetTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here before dir_ is built upon.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(dir_ + "/fs1/sys/MHS/MAIL/PUBLIC");
    std::filesystem::create_directories(dir_ + "/fs2/sys");
    std::filesystem::create_directories(dir_ + "/alone");
  }
};

// The progress text on stderr, redrawn over itself by '\r' with a rising count. Two users give the
// bare heading, then the heading with 1, then with 2; no users give the bare heading.
std::string Sorting(int users) {
  std::string s = "Sorting Users...\r";
  for (int i = 1; i <= users; ++i) s += "Sorting Users..." + std::to_string(i) + "\r";
  return s;
}

// Takes a host path, not a DOS one, and makes the missing directories. The stream is a temporary,
// so the file is flushed and closed before the next statement.
void Spit(const std::string& host, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << bytes;
}

// One run over both passes: the orphans go, the torn index is accepted, and every file that stays
// in the NetWare mailbox ends up owned by the user whose ID names the directory.
TEST_F(BoxtrimNetTest, SupervisorRunCleansMailDirectoriesAndFixesOwners) {
  std::string box = dir_ + "/fs1/sys/MAIL/1A2F0/";
  Spit(box + "MAIL.DAT", Record("MSG1") + "torn");
  // MSG1 stays because the index names it. LOGIN, NETX and SECRET.TXT are named by no index and
  // must stay all the same, which leaves ORPHAN as the one deletion of pass 1.
  for (const char* f : {"MSG1", "ORPHAN", "LOGIN", "NETX", "SECRET.TXT"}) Spit(box + f, "x");
  mhs::DirectoryRecord user = mhs::DirectoryRecord::User("CLERK1", "Clerk", "PW");
  // A directory record is 128 bytes. The first one is blank and is not counted as a user, so pass
  // 2 sorts and cleans CLERK1 alone.
  Spit(dir_ + "/fs1/sys/MHS/MAIL/PUBLIC/NETDIR.TAB",
       std::string(128, '\0') + std::string(reinterpret_cast<const char*>(user.data()), 128));
  Spit(dir_ + "/fs1/sys/MHS/MAIL/USERS/CLERK1/DVMBOX/ORPHAN2", "x");

  auto m = Station("WSADMIN");
  dos::Dos& dos = m->dos();
  const std::string secret = "F:\\MAIL\\1A2F0\\SECRET.TXT";
  dos::u16 handle = 0;
  // Setting the time needs an open handle. The old date and the hidden attribute are put on before
  // the run, so that a change of owner that disturbed either would show below.
  ASSERT_EQ(dos.Open(secret.c_str(), dos::kOpenReadWrite, &handle), dos::kOk);
  dos.SetFileTime(handle, dos::PackDate(1993, 2, 3), dos::PackTime(4, 5, 6));
  dos.Close(handle);
  ASSERT_EQ(dos.SetAttributes(secret.c_str(), dos::kAttrHidden | dos::kAttrArchive), dos::kOk);
  m->SetEnv("MV", "F:\\");

  pctest::RunResult r = m->Run(MailboxCleanupMain, {"BOXTRIM"});
  EXPECT_EQ(r.code, 0);
  // F: is a network drive: no third pass.
  EXPECT_EQ(r.out, kPass1 + Line("ADMIN", "OK!\n") + Line("CLERK1", "1 files deleted.\n") +
                       Line("GUEST", "OK!\n") + Line("PAYROLL", "OK!\n") +
                       Line("SUPERVISOR", "OK!\n") + Line("ZED", "OK!\n") + kPass2 +
                       Line("CLERK1", "1 files deleted.\n"));
  // Sorting(6) belongs to pass 1, with FS1's four listed users, GUEST and SUPERVISOR; Sorting(1)
  // belongs to pass 2, with the single user in NETDIR.TAB.
  EXPECT_EQ(r.err, kBanner + Sorting(6) + Sorting(1) + "\nProcess Complete!\n");

  EXPECT_FALSE(std::filesystem::exists(box + "ORPHAN"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/fs1/sys/MHS/MAIL/USERS/CLERK1/DVMBOX/ORPHAN2"));
  for (const char* f : {"MAIL.DAT", "MSG1", "LOGIN", "NETX", "SECRET.TXT"}) {
    netware::VolumePath place{"SYS", {"MAIL", "1A2F0", f}};
    EXPECT_EQ(lan_->GetExtras("FS1", place).owner, 0x1A2F0u) << f;
  }
  // Attributes and dates stay what they were.
  dos::u16 attributes = 0;
  ASSERT_EQ(dos.GetAttributes(secret.c_str(), &attributes), dos::kOk);
  EXPECT_EQ(attributes, dos::kAttrHidden | dos::kAttrArchive);
  dos::FindData found;
  // FindFirst passes over hidden files unless the attribute mask asks for them.
  ASSERT_EQ(dos.FindFirst(secret.c_str(), dos::kAttrHidden, &found), dos::kOk);
  EXPECT_EQ(found.date, dos::PackDate(1993, 2, 3));
  EXPECT_EQ(found.time, dos::PackTime(4, 5, 6));
  EXPECT_EQ(m->pc().net().GetPreferredConnectionID(), 1);
}

// The argument names the server of pass 1; the connection preferred at
// the start comes back, also when the run ends on a fatal error.
TEST_F(BoxtrimNetTest, ServerArgumentChoosesServerAndPreferredConnectionComesBack) {
  // The same orphan lies on both servers, so a run against the wrong one would show in either
  // check below.
  Spit(dir_ + "/fs2/sys/MAIL/3001/ORPHAN", "x");
  Spit(dir_ + "/fs1/sys/MAIL/1A2F0/ORPHAN", "x");
  auto m = Station("WSADMIN");
  ASSERT_EQ(m->pc().net().GetPreferredConnectionID(), 1);

  pctest::RunResult r = m->Run(MailboxCleanupMain, {"BOXTRIM", "fs2"});
  // MV is not set at this station, so the run ends with 255 at pass 2. Pass 1 has done its work by
  // then, and the deletion on FS2 stands.
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, kPass1 + Line("ADMIN", "OK!\n") + Line("CLERK2", "1 files deleted.\n") +
                       Line("GUEST", "OK!\n") + Line("SUPERVISOR", "OK!\n") + kPass2 +
                       "Cannot Locate MHS, Please set MV environmental variable.\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/fs2/sys/MAIL/3001/ORPHAN"));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/fs1/sys/MAIL/1A2F0/ORPHAN"));
  EXPECT_EQ(m->pc().net().GetPreferredConnectionID(), 1);

  r = m->Run(MailboxCleanupMain, {"BOXTRIM", "NOSUCH"});
  EXPECT_EQ(r.code, 255);
  // An unknown server stops the run before the heading of pass 1.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string(kBanner) + "No connection to server NOSUCH.\n");
  EXPECT_EQ(m->pc().net().GetPreferredConnectionID(), 1);
}

// Pass 1 finds a mail directory by the user's object ID, so users called
// "." and ".." are cleaned like any other.
TEST_F(BoxtrimNetTest, PassOneCleansUsersNamedDotAndDotDot) {
  // These users join the ones FS2 already has: ADMIN and CLERK2 still appear in the output. '.'
  // sorts before the letters, so the new ones come first.
  Load("server FS2\n  user . id 700\n  user .. id 701\n");
  for (const char* id : {"700", "701"}) {
    Spit(dir_ + "/fs2/sys/MAIL/" + id + "/ORPHAN", "x");
    Spit(dir_ + "/fs2/sys/MAIL/" + id + "/LOGIN", "x");
  }
  Spit(dir_ + "/fs2/sys/MAIL/ORPHAN", "x");  // what "." or ".." as a directory would reach
  auto m = Station("WSADMIN");
  pctest::RunResult r = m->Run(MailboxCleanupMain, {"BOXTRIM", "FS2"});
  EXPECT_EQ(r.out, kPass1 + Line(".", "1 files deleted.\n") + Line("..", "1 files deleted.\n") +
                       Line("ADMIN", "OK!\n") + Line("CLERK2", "OK!\n") + Line("GUEST", "OK!\n") +
                       Line("SUPERVISOR", "OK!\n") + kPass2 +
                       "Cannot Locate MHS, Please set MV environmental variable.\n");
  for (const char* id : {"700", "701"}) {
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/fs2/sys/MAIL/" + id + "/ORPHAN")) << id;
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/fs2/sys/MAIL/" + id + "/LOGIN")) << id;
    netware::VolumePath login{"SYS", {"MAIL", id, "LOGIN"}};
    // The directory name is read back as hex: "700" must match owner 0x700, not decimal 700.
    EXPECT_EQ(lan_->GetExtras("FS2", login).owner, std::stoul(id, nullptr, 16)) << id;
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/fs2/sys/MAIL/ORPHAN"));
}

TEST_F(BoxtrimNetTest, NonSupervisorIsRefused) {
  const std::string refusal =
      "SUPERVISOR priveleges are required to execute this utility...\n"
      " ...and you don't have them.\n\n"
      "Have a nice day!\a\n";
  Spit(dir_ + "/fs1/sys/MAIL/1A2B/ORPHAN", "x");
  auto m = Station("WSCLERK");
  for (const char* server : {"FS1", "FS2"}) {  // logged in as PAYROLL; attached only
    SCOPED_TRACE(server);
    pctest::RunResult r = m->Run(MailboxCleanupMain, {"BOXTRIM", server});
    EXPECT_EQ(r.code, 255);
    // The refusal is the whole output, without a pass heading, so even PAYROLL's own mail
    // directory is left as it was.
    EXPECT_EQ(r.out, refusal);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(m->pc().net().GetPreferredConnectionID(), 1);
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/fs1/sys/MAIL/1A2B/ORPHAN"));
}

TEST_F(BoxtrimNetTest, AccessLevelFailureIsReported) {
  auto m = Station("WSALONE");  // the shell, but no connection at all
  pctest::RunResult r = m->Run(MailboxCleanupMain, {"BOXTRIM"});
  EXPECT_EQ(r.code, 255);
  // The query for the access level fails by itself here, and that error is reported in place of
  // the refusal.
  EXPECT_EQ(r.out, "NetWare Error 255 (FFh) from GetBinderyAccessLevel.\n");
  EXPECT_EQ(r.err, kBanner);
}

}  // namespace
}  // namespace mailbox_cleanup
