// MAILPEEK at stations with the NetWare shell: the user from the
// connection and the MHS-name map, the NetWare mailbox, servers with many
// connections, the preferred server, and the semaphore hand-off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mailpeek.h"
#include "netware/lan.h"
#include "testing/net_test.h"
#include "tests/peek_fixture.h"

namespace new_mail_check {
namespace {

using namespace testing;

const char kLan[] = R"(
server FS1 connections 250
  volume SYS @/fs1/sys
  user PAYROLL id 1A2B
  user JSMITH id 2001
  object MHSNAME type 000B security 31
  property PAYROLL MHSNAME value CLERK1
  property MHSNAME CLERK1 type 000B value PAYROLL
  property MHSNAME ABCDEFGHIJKLMNO type 000B value PAYROLL
server FS2 connections 1000
  volume SYS @/fs2/sys
  user CLERK2 id 3001
station WS1
  login FS1 PAYROLL connection 5
  drive F: FS1/SYS:
  preferred FS1
station WSJ
  login FS1 JSMITH
  drive F: FS1/SYS:
station WSTWO
  login FS1 JSMITH
  login FS2 CLERK2 connection 300
  drive F: FS1/SYS:
  drive G: FS2/SYS:
  preferred FS1
station WSNOCONN
  drive C: local @/noconn
)";

class MailpeekNetTest : public pctest::NetTest {
 protected:
  MailpeekNetTest() : NetTest("peeknet") {}
  std::string Description() const override { return kLan; }
  void SetUp() override {
    NetTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* tree : {"/fs1/sys", "/fs2/sys", "/noconn"}) {
      Spit(dir_ + tree + "/MHS/MAIL/PUBLIC/NETDIR.TAB", std::string(128, '\0'));
    }
  }

  static void Spit(const std::string& host, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << bytes;
  }
  // A new message in a user's inbox on a server's SYS volume.
  void Inbox(const std::string& tree, const std::string& user) {
    Spit(dir_ + tree + "/MHS/MAIL/USERS/" + user + "/POSTMAST/MSG1", Message("Subject: Hi"));
  }

  std::unique_ptr<pctest::TestMachine> Station(const std::string& name, const std::string& mv) {
    pctest::TestMachine::Options options = StationOptions(name);
    options.env.emplace_back("MV", mv);
    return std::make_unique<pctest::TestMachine>(options);
  }
  int Check(pctest::TestMachine& m, const std::vector<std::string>& args = {}) {
    std::vector<std::string> all{"MAILPEEK", "/Q"};
    all.insert(all.end(), args.begin(), args.end());
    return m.Run(CheckNewMailMain, all).code;
  }
};

TEST_F(MailpeekNetTest, TheLoginNameGivesWayToTheMhsName) {
  auto m = Station("WS1", "F:\\");
  Inbox("/fs1/sys", "PAYROLL");
  EXPECT_EQ(Check(*m), 0);
  Inbox("/fs1/sys", "CLERK1");
  EXPECT_EQ(Check(*m), 1);
  // Without an MHSNAME property the login name is the MHS name.
  auto j = Station("WSJ", "F:\\");
  EXPECT_EQ(Check(*j), 0);
  Inbox("/fs1/sys", "JSMITH");
  EXPECT_EQ(Check(*j), 1);
}

TEST_F(MailpeekNetTest, TheNetWareMailboxIsFoundThroughTheIndexAndTheObjectId) {
  Spit(dir_ + "/fs1/sys/MAIL/1A2B/MAIL.DAT", Records(3, {3}));
  auto m = Station("WS1", "F:\\");
  EXPECT_EQ(Check(*m), 1);
  EXPECT_EQ(Check(*m, {"/UCLERK1"}), 1);   // CLERK1 maps back to PAYROLL
  EXPECT_EQ(Check(*m, {"/UPAYROLL"}), 1);  // not in the index: taken as the login name
  EXPECT_EQ(Check(*m, {"/UJSMITH"}), 0);
  EXPECT_EQ(Check(*m, {"/UNOBODY"}), 0);
  // A name of 15 characters fills the property field; a longer one is not
  // cut to the name of another.
  EXPECT_EQ(Check(*m, {"/UABCDEFGHIJKLMNO"}), 1);
  EXPECT_EQ(Check(*m, {"/UABCDEFGHIJKLMNOP"}), 0);
}

// The request packets, byte for byte, as they stand after each request.
TEST_F(MailpeekNetTest, RequestPacketsCarryFixedLengthBytesAndBigEndianNumbers) {
  auto m = Station("WSTWO", "G:\\");
  MailpeekRun run(m->pc());
  auto request = [&run](std::size_t from, std::size_t to) {
    return std::vector<u8>(run.request.begin() + from, run.request.begin() + to);
  };
  u32 id = 0;
  ASSERT_EQ(GetUserObjectId(run, "JSMITH", &id), 0);
  EXPECT_EQ(id, 0x2001u);
  EXPECT_EQ(request(0, 13),
            (std::vector<u8>{51, 0, 0x35, 0x00, 0x01, 7, 'J', 'S', 'M', 'I', 'T', 'H', 0}));

  FixedText<144> login;
  MhsNameToLogin(run, "CLERK1", login);
  EXPECT_STREQ(login.c_str(), "PAYROLL");
  EXPECT_EQ(request(0, 7), (std::vector<u8>{68, 0, 0x3D, 0x00, 0x0B, 47, 'M'}));
  EXPECT_EQ(request(53, 62), (std::vector<u8>{1, 15, 'C', 'L', 'E', 'R', 'K', '1', 0}));

  // Connection 300 on a big server goes out in the long form, low byte
  // first; the short form would name connection 44 (2Ch), where nobody is.
  m->pc().net().SetPreferredConnectionID(2);
  run.big_server = true;
  FindCurrentUser(run);
  EXPECT_STREQ(run.user.c_str(), "CLERK2");
  EXPECT_EQ(request(0, 7), (std::vector<u8>{68, 0, 0x3D, 0x00, 0x01, 47, 'C'}));
  run.big_server = false;
  FindCurrentUser(run);
  EXPECT_STREQ(run.user.c_str(), "");
}

TEST_F(MailpeekNetTest, TheServerOfTheMhsFilesBecomesPreferredAndAnswersInLongForm) {
  // MHS on FS2, which supports 1000 connections: the station's connection
  // 300 is asked for in the long form, and FS2 stays the preferred server.
  auto m = Station("WSTWO", "G:\\");
  Inbox("/fs2/sys", "CLERK2");
  EXPECT_EQ(Check(*m), 1);
  netware::StationState state = lan_->Station("WSTWO");
  ASSERT_EQ(state.connections.size(), 2u);
  EXPECT_EQ(state.preferred, 2);
  Spit(dir_ + "/fs2/sys/MAIL/3001/MAIL.DAT", Records(1, {1}));
  std::filesystem::remove_all(dir_ + "/fs2/sys/MHS/MAIL/USERS");
  EXPECT_EQ(Check(*m), 1);
}

TEST_F(MailpeekNetTest, AStationWithoutAConnectionTakesTheWholeUsrThenTheMachineName) {
  auto m = Station("WSNOCONN", "C:\\");
  m->SetEnv("USR", "LONGUSERNAME12");
  Inbox("/noconn", "LONGUSERNAME12");
  EXPECT_EQ(Check(*m), 1);
  m->UnsetEnv("USR");
  EXPECT_EQ(Check(*m), 0);
  Inbox("/noconn", "STATION1");
  EXPECT_EQ(Check(*m), 1);
  m->dos().SetMachineName("");
  pctest::RunResult r = m->Run(CheckNewMailMain, {"MAILPEEK"});
  EXPECT_EQ(r.code, 0);  // on NetWare an empty name is no error
  EXPECT_EQ(r.out, kSaysNoNewMail);
}

TEST_F(MailpeekNetTest, TheResidentGetsTwoSemaphoresOnceAndKeepsThem) {
  auto m = Station("WS1", "F:\\");
  auto resident = std::make_shared<FakeResident>(m->pc(), true);
  m->pc().bios.RegisterResident("DOVMAIL", resident);
  EXPECT_EQ(Check(*m), 0);
  std::vector<netware::SemaphoreInfo> open = lan_->Semaphores();
  ASSERT_EQ(open.size(), 2u);
  for (const netware::SemaphoreInfo& s : open) {
    EXPECT_EQ(s.opens, 1);
    EXPECT_EQ(s.value, 127);
    EXPECT_EQ(s.owners, std::vector<std::string>{"WS1:2345"});
    std::string name(s.name.begin(), s.name.end());
    int slot = name == "DVM_SEM1" ? 0 : 2;
    EXPECT_EQ(resident->area_word(slot), s.handle >> 16) << name;
    EXPECT_EQ(resident->area_word(slot + 1), s.handle & 0xFFFF) << name;
  }
  EXPECT_TRUE(resident->names == std::vector<std::string>{"DOVMAIL"});

  // The next run finds semaphore 1 open already: it closes its own open
  // again and leaves both slots empty.
  EXPECT_EQ(Check(*m, {"/N"}), 0);
  for (int word = 0; word < 4; ++word) EXPECT_EQ(resident->area_word(word), 0xFFFF);
  open = lan_->Semaphores();
  ASSERT_EQ(open.size(), 2u);
  for (const netware::SemaphoreInfo& s : open) EXPECT_EQ(s.opens, 1);
}

TEST_F(MailpeekNetTest, AResidentWithoutASharedAreaGetsNothingOnNetWare) {
  auto m = Station("WS1", "F:\\");
  auto resident = std::make_shared<FakeResident>(m->pc(), false);
  m->pc().bios.RegisterResident("DOVMAIL", resident);
  Inbox("/fs1/sys", "CLERK1");
  EXPECT_EQ(Check(*m), 1);
  EXPECT_TRUE(lan_->Semaphores().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/fs1/sys/MHS/MAIL/PUBLIC/DOVRANT.LCK"));
  EXPECT_EQ(resident->flag(), 1);
  EXPECT_EQ(resident->names.back(), "DOVMAILCLERK1");
}

}  // namespace
}  // namespace new_mail_check
