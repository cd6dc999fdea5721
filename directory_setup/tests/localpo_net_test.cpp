// LOCALPO at stations with the NetWare shell: the root on a server in its
// three forms, EVERYONE's rights, the server's name, the preferred
// connection given back, and a local root on a station with the shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "directory_record.h"
#include "localpo.h"
#include "tests/net_fixture.h"
#include "tests/localpo_texts.h"
#include "tests/shell_arena.h"

namespace directory_setup {
namespace {

using testing::ShellArena;

using testing::kAskHost;
using testing::kAskRoot;
using testing::kBanner;
// A drive path or UNC root on FS1 is expected to come out in this one form: upper case, UNC, with
// a closing backslash. The tests append names straight to it, so the backslash has to stay.
const std::string kUnc = "\\\\FS1\\SYS\\POST\\";

// Expected at the end of the runs that return 0; a run that keeps the old host name returns 254
// without it.
std::string SetMv(const std::string& root) {
  return "\nPlease set the following DOS environmental variable:\n   SET MV=" + root + "\n\n";
}

// The size is passed because the record holds NUL bytes; built from the pointer alone, the string
// would end at the first of them.
std::string HostRecord(const std::string& name) {
  mhs::NetDirHostRecord record;
  record.SetHost(name);
  return std::string(reinterpret_cast<const char*>(record.record().data()), mhs::kRecordSize);
}

// The tree's lines on a new tree under \\FS1\SYS\POST\ by a supervisor.
std::string NewTreeOnFs1() {
  return "Directory Created:  " + kUnc + "MHS\n" +
         "EVERYONE has been successfully added as a trustee of SYS:POST\\MHS.\n" +
         "Directory Created:  " + kUnc + "MHS\\MAIL\n" +
         "EVERYONE has been successfully added as a trustee of SYS:POST\\MHS\\MAIL.\n" +
         "Directory Created:  " + kUnc + "MHS\\MAIL\\PUBLIC\n" +
         "EVERYONE rights mask to SYS:POST\\MHS\\MAIL has been successfully modified.\n" +
         "Directory Created:  " + kUnc + "MHS\\MAIL\\USERS\n";
}

// FS2 already holds MHS\MAIL, so a grant sent to the wrong server would find a directory to land
// on and show up in its trustee list.
class LocalpoNetTest : public testing::NetFixture {
 protected:
  std::string Description() const override {
    // Both stations have F: on FS1 but prefer FS2, so a run has to turn to FS1 and then give
    // connection 2 back. ADMIN equals SUPERVISOR and may grant rights; CLERK has no such line,
    // which makes the grants fail.
    return R"(
server FS1
  volume SYS @/fs1/sys
  user ADMIN id 300
  equals ADMIN SUPERVISOR
  user CLERK id 400
server FS2
  volume SYS @/fs2/sys
  user ADMIN id 3002
  equals ADMIN SUPERVISOR
station WSADMIN
  login FS1 ADMIN
  login FS2 ADMIN
  drive F: FS1/SYS:
  preferred FS2
station WSCLERK
  login FS1 CLERK
  login FS2
  drive F: FS1/SYS:
  preferred FS2
)";
  }
  void SetUp() override {
    NetFixture::SetUp();
    std::filesystem::create_directories(dir_ + "/fs1/sys/POST");
    std::filesystem::create_directories(dir_ + "/fs2/sys/POST/MHS/MAIL");
  }
  // No argument follows the program name, so the root comes from MV or, without it, from the typed
  // answer.
  pctest::RunResult Run(pctest::TestMachine& m) { return m.Run(LocalMhsSetupMain, {"LOCALPO"}); }
  std::string NetDir() { return Slurp("/fs1/sys/POST/MHS/MAIL/PUBLIC/NETDIR.TAB"); }
};

TEST_F(LocalpoNetTest, TypedRootOnNetworkDrive) {
  auto m = Station("WSADMIN");
  // The check for 2 at the end means something only if the station starts out with 2.
  ASSERT_EQ(m->pc().net().GetPreferredConnectionID(), 2);
  // The parent's environment has to be in memory before the run, which looks for it there; env is
  // kept to read the same block afterwards.
  dos::u16 env = ShellArena::Build(*m, {"COMSPEC=C:\\COMMAND.COM"});
  m->SetKeys("f:\\post\rhub1\r");
  pctest::RunResult r = Run(*m);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kBanner + kAskRoot + "f:\\post\n" + NewTreeOnFs1() +
                       "\nFile Server Name is FS1\n" + kAskHost + "hub1\n" + SetMv(kUnc));
  EXPECT_EQ(r.err, "");
  // 40h on MHS and 4Fh on MAIL are the results of the grants; -1 on PUBLIC and USERS means that
  // EVERYONE has no trustee entry of its own there.
  EXPECT_EQ(Rights("FS1", "POST\\MHS", "EVERYONE"), 0x40);
  EXPECT_EQ(Rights("FS1", "POST\\MHS\\MAIL", "EVERYONE"), 0x4F);
  EXPECT_EQ(Rights("FS1", "POST\\MHS\\MAIL\\PUBLIC", "EVERYONE"), -1);
  EXPECT_EQ(Rights("FS1", "POST\\MHS\\MAIL\\USERS", "EVERYONE"), -1);
  EXPECT_EQ(NetDir(), HostRecord("HUB1"));
  EXPECT_EQ(Slurp("/fs1/sys/POST/MHS/MAIL/PUBLIC/MHS.LCK"), "12345678901234567890");
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/fs1/sys/POST/MHS/MAIL/USERS/MHS.FLG"));
  EXPECT_EQ(ShellArena::Entries(*m, env),
            (std::vector<std::string>{"COMSPEC=C:\\COMMAND.COM", "MV=" + kUnc}));
  EXPECT_EQ(m->pc().net().GetPreferredConnectionID(), 2);
}

TEST_F(LocalpoNetTest, RunAgainReportsOnlyRightsThatChange) {
  auto m = Station("WSADMIN");
  m->SetKeys("f:\\post\rhub1\r");
  ASSERT_EQ(Run(*m).code, 0);
  // Someone took EVERYONE's file scan away and gave read on MHS.
  netware::Caller server{"FS1", 0, true};
  netware::ObjectInfo everyone;
  // The description gives no id for the group, so it is looked up for the AddTrustee call.
  ASSERT_EQ(lan_->FindObject(server, "EVERYONE", netware::kTypeGroup, &everyone), netware::kOk);
  // The new mask replaces the old one: MHS goes from 40h to 01h. The next run has to add the
  // missing right and keep the given one, 01h | 40h = 41h.
  ASSERT_EQ(lan_->AddTrustee(server, {"SYS", {"POST", "MHS"}}, everyone.id, 0x01), netware::kOk);

  // The first run raises MHS to 41h; the second finds nothing to change.
  struct Case {
    const char* mv;
    std::string changed;
  };
  // The order matters: the first entry repairs the mask, and only then has the second nothing to
  // report. MAIL still has its 4Fh, so neither run prints a line for it.
  const Case cases[] = {
      {"FS1/SYS:POST", "EVERYONE rights mask to SYS:POST\\MHS has been successfully modified.\n"},
      {"F:\\POST", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mv);
    m->SetEnv("MV", c.mv);
    // The Y/N question takes a single key without Enter. Its echo is expected on the error stream
    // as "N", apart from the question itself.
    m->SetKeys("n");
    pctest::RunResult r = Run(*m);
    EXPECT_EQ(r.code, 254);
    EXPECT_EQ(r.out, kBanner + c.changed + "\nFile Server Name is FS1\n" +
                         "\nMHS Host Name is HUB1\n\n" +
                         "Do you wish to change the MHS Host Name?  (Y/N) ");
    EXPECT_EQ(r.err, "N\n");
    EXPECT_EQ(Rights("FS1", "POST\\MHS", "EVERYONE"), 0x41);
    EXPECT_EQ(NetDir(), HostRecord("HUB1"));
    EXPECT_EQ(m->pc().net().GetPreferredConnectionID(), 2);
  }
}

TEST_F(LocalpoNetTest, TrusteeFailuresAreReportedAndTheRunGoesOn) {
  auto m = Station("WSCLERK");
  m->SetEnv("MV", "F:\\POST");
  m->SetKeys("hub1\r");
  pctest::RunResult r = Run(*m);
  EXPECT_EQ(r.code, 0);
  const std::string dirs[] = {"MHS", "MHS\\MAIL", "MHS\\MAIL\\PUBLIC", "MHS\\MAIL\\USERS"};
  // Runs parallel to dirs. The third entry names MAIL again because the step for PUBLIC grants on
  // its parent; the empty one stands for USERS, where no grant is tried and no error line may
  // appear.
  const std::string failed[] = {"SYS:POST\\MHS", "SYS:POST\\MHS\\MAIL", "SYS:POST\\MHS\\MAIL", ""};
  std::string expected = kBanner;
  for (int i = 0; i < 4; ++i) {
    expected += "Directory Created:  " + kUnc + dirs[i] + "\n";
    if (!failed[i].empty()) {
      expected += "Error 140 (8Ch) granting EVERYONE rights to " + failed[i] + ".\n";
    }
  }
  // The refused grants cost only their messages: the host name is still asked for, NETDIR.TAB is
  // written and the exit code stays 0.
  EXPECT_EQ(r.out, expected + "\nFile Server Name is FS1\n" + kAskHost + "hub1\n" + SetMv(kUnc));
  EXPECT_EQ(Rights("FS1", "POST\\MHS", "EVERYONE"), -1);
  EXPECT_EQ(NetDir(), HostRecord("HUB1"));
  EXPECT_EQ(m->pc().net().GetPreferredConnectionID(), 2);
}

// The trustee calls go to the server that a UNC root names, not to the
// station's preferred one.
TEST_F(LocalpoNetTest, UncRootGrantsOnItsOwnServer) {
  auto m = Station("WSADMIN");
  m->SetEnv("MV", "\\\\fs1\\sys\\post");
  m->SetKeys("hub1\r");
  pctest::RunResult r = Run(*m);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kBanner + NewTreeOnFs1() + "\nFile Server Name is FS1\n" + kAskHost + "hub1\n" +
                       SetMv(kUnc));
  EXPECT_EQ(Rights("FS1", "POST\\MHS\\MAIL", "EVERYONE"), 0x4F);
  // FS2 is the preferred server and has a matching MHS\MAIL, so an empty list here shows that no
  // grant strayed to it.
  EXPECT_TRUE(lan_->Trustees("FS2").empty());
  EXPECT_EQ(m->pc().net().GetPreferredConnectionID(), 2);
}

// A UNC root on a server the station is not attached to: no rights are
// granted anywhere, and the tree cannot be reached.
TEST_F(LocalpoNetTest, UncRootOnUnknownServerGrantsNothing) {
  auto m = Station("WSADMIN");
  m->SetEnv("MV", "\\\\FS9\\SYS\\POST");
  m->SetKeys("hub1\r");
  pctest::RunResult r = Run(*m);
  EXPECT_EQ(r.code, 255);
  // Success and failure lines of the trustee calls both contain this name, so its absence rules
  // out reported attempts as well as reported grants.
  EXPECT_EQ(r.out.find("EVERYONE"), std::string::npos);
  // Only the tail of the message is compared, which leaves the DOS error number open.
  EXPECT_NE(r.out.find("accessing \\\\FS9\\SYS\\POST\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n\a"),
            std::string::npos);
  EXPECT_TRUE(lan_->Trustees("FS1").empty());
  EXPECT_TRUE(lan_->Trustees("FS2").empty());
  EXPECT_EQ(m->pc().net().GetPreferredConnectionID(), 2);
}

// A local root at a station with the shell runs as without it.
TEST_F(LocalpoNetTest, LocalRootAtStationWithShell) {
  auto m = Station("WSADMIN");
  m->SetKeys("c:\\\rhub1\r");
  pctest::RunResult r = Run(*m);
  EXPECT_EQ(r.code, 0);
  // With a root on C: neither the trustee lines nor the "File Server Name" line may appear,
  // although the station is logged in to two servers.
  EXPECT_EQ(r.out, kBanner + kAskRoot + "c:\\\n" + "Directory Created:  C:\\MHS\n" +
                       "Directory Created:  C:\\MHS\\MAIL\n" +
                       "Directory Created:  C:\\MHS\\MAIL\\PUBLIC\n" +
                       "Directory Created:  C:\\MHS\\MAIL\\USERS\n" + kAskHost + "hub1\n" +
                       SetMv("C:\\"));
  EXPECT_EQ(m->ReadFile("C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB"), HostRecord("HUB1"));
  EXPECT_TRUE(lan_->Trustees("FS1").empty());
  EXPECT_EQ(m->pc().net().GetPreferredConnectionID(), 2);
}

}  // namespace
}  // namespace directory_setup
