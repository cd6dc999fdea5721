// ROSTMAKE without MV: the list of the bindery's users in
// SYS:MAIL\PUBLIC\USERLIST.DIR, its threshold, the rights on a public
// directory made by the run, and stations without the shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "netware/lan.h"
#include "netware/setup.h"
#include "rostmake.h"
#include "testing/net_test.h"
#include "testing/test_machine.h"
#include "tests/list_fixture.h"

namespace user_lists {
namespace {

using testing::kBanner;
using testing::ListRecord;
using testing::Numbered;

namespace fs = std::filesystem;

const char kList[] = "SYS:MAIL\\PUBLIC\\USERLIST.DIR";
const std::string kBlank = std::string(40, ' ') + "\r";
const std::string kLongId = "An Identification Of Fifty Characters, Long";  // cut at 41

// Beside the named users, the bindery holds SUPERVISOR and GUEST; the
// generated users come in reverse name order from a scan.
constexpr int kGenerated = 246;

std::string Lan() {
  std::string lan =
      "server FS1\n"
      "  volume SYS @/fs1/sys\n"
      "  user ADMIN identification \"Network Administrator\"\n"
      "  equals ADMIN SUPERVISOR\n"
      "  user CLERK identification \"Clerk\"\n"
      "  user HIDER identification \".Not Listed\"\n"
      "  user LONGID identification \"" +
      kLongId + "\"\n";
  for (int i = 0; i < kGenerated; ++i) {
    lan += "  user " + Numbered("U%03d", i) + " id " + Numbered("%X", 0x9000 - i) +
           " identification \"" + Numbered("user %03d", i) + "\"\n";
  }
  lan +=
      "station WSADMIN\n"
      "  login FS1 ADMIN\n"
      "station WSCLERK\n"
      "  login FS1 CLERK\n"
      "station WSALONE shell off\n";
  return lan;
}

// The list of every user but HIDER, in login-name order.
std::string FullList() {
  std::string list = ListRecord("ADMIN", "Network Administrator") + ListRecord("CLERK", "Clerk") +
                     ListRecord("GUEST", "") + ListRecord("LONGID", kLongId.substr(0, 41)) +
                     ListRecord("SUPERVISOR", "");
  for (int i = 0; i < kGenerated; ++i) {
    list += ListRecord(Numbered("U%03d", i), Numbered("user %03d", i));
  }
  return list;
}

std::string Sorting(int users) {
  std::string s = "Sorting Users...\r";
  for (int i = 1; i <= users; ++i) s += "Sorting Users..." + std::to_string(i) + "\r";
  return s;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class BinderyListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char templ[] = "/tmp/rostnet-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    suite_dir_ = templ;
    std::string error;
    auto lan = netware::Lan::Open(suite_dir_ + "/lan.db", true, &error);
    ASSERT_TRUE(lan) << error;
    std::string text = Lan();
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, suite_dir_);
    }
    ASSERT_TRUE(netware::LoadDescription(*lan, text, "lan", suite_dir_, &error)) << error;
  }
  static void TearDownTestSuite() { fs::remove_all(suite_dir_); }

  // Each test works on a copy of the store, so the bindery is built once.
  void SetUp() override {
    char templ[] = "/tmp/rostrun-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    fs::copy_file(suite_dir_ + "/lan.db", dir_ + "/lan.db");
    std::string error;
    lan_ = netware::Lan::Open(dir_ + "/lan.db", false, &error);
    ASSERT_TRUE(lan_) << error;
    ASSERT_EQ(lan_->AddVolume("FS1", "SYS", dir_ + "/sys"), netware::kOk);
    fs::create_directories(dir_ + "/sys/MAIL");
  }
  void TearDown() override {
    lan_.reset();
    fs::remove_all(dir_);
  }

  pctest::RunResult RunAt(const std::string& station) {
    pctest::TestMachine::Options options;
    options.env = {{"NETSIM", dir_ + "/lan.db"}, {"NETSIM_STATION", station}};
    pctest::TestMachine machine(options);
    return machine.Run(UserListMain, {"ROSTMAKE"});
  }

  std::string Public() const { return dir_ + "/sys/MAIL/PUBLIC"; }
  int PublicRights(const std::string& object) {
    netware::ObjectInfo info;
    netware::Caller server{"FS1", 0, true};
    if (lan_->FindObject(server, object,
                         object == "EVERYONE" ? netware::kTypeGroup : netware::kTypeUser,
                         &info) != netware::kOk) {
      return -1;
    }
    for (const auto& t : lan_->Trustees("FS1")) {
      if (t.volume == "SYS" && t.path == "MAIL\\PUBLIC" && t.object == info.id) return t.rights;
    }
    return 0;
  }

  static std::string suite_dir_;
  std::string dir_;
  std::unique_ptr<netware::Lan> lan_;
};

std::string BinderyListTest::suite_dir_;

// 251 users listed: the public directory is made with rights for
// EVERYONE and GUEST, and the list is created in login-name order.
TEST_F(BinderyListTest, LargeBinderyMakesPublicDirectoryAndList) {
  pctest::RunResult r = RunAt("WSADMIN");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kBanner + Sorting(251) + kBlank +
                       "EVERYONE group has been granted [ROS]/[RF] rights to SYS:MAIL\\PUBLIC.\n"
                       "GUEST user has been granted [ROS]/[RF] rights to SYS:MAIL\\PUBLIC.\n"
                       "File Created:  " +
                       kList + "\nUpdate Complete!  " + kList + " updated.  251 users.\n");
  EXPECT_EQ(Slurp(Public() + "/USERLIST.DIR"), FullList());
  EXPECT_EQ(PublicRights("EVERYONE"), 0x45);
  EXPECT_EQ(PublicRights("GUEST"), 0x45);
}

// A public directory that exists keeps its rights; a longer old list is
// rewritten and cut at its new end.
TEST_F(BinderyListTest, ExistingListIsRewrittenAndCut) {
  fs::create_directories(Public());
  std::ofstream(Public() + "/USERLIST.DIR", std::ios::binary) << std::string(300 * 90, 'Z');

  pctest::RunResult r = RunAt("WSADMIN");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kBanner + Sorting(251) + kBlank + "Updating " + kList + "\r" +
                       "Update Complete!  " + kList + " updated.  251 users.\n");
  EXPECT_EQ(Slurp(Public() + "/USERLIST.DIR"), FullList());
  EXPECT_EQ(PublicRights("EVERYONE"), 0);
  EXPECT_EQ(PublicRights("GUEST"), 0);
}

// With 250 users listed the list is not kept: an old one is deleted, and
// when there is none nothing is said.
TEST_F(BinderyListTest, SmallBinderyDeletesTheList) {
  netware::Caller server{"FS1", 0, true};
  ASSERT_EQ(lan_->DeleteObject(server, "U000", netware::kTypeUser), netware::kOk);
  fs::create_directories(Public());
  std::ofstream(Public() + "/USERLIST.DIR", std::ios::binary) << "old";

  pctest::RunResult r = RunAt("WSADMIN");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kBanner + Sorting(250) + kBlank + "File Deleted:  " + kList + ".\n");
  EXPECT_FALSE(fs::exists(Public() + "/USERLIST.DIR"));

  r = RunAt("WSADMIN");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kBanner + Sorting(250) + kBlank);
}

// A user without the rights to grant them hears why; the list is still
// written.
TEST_F(BinderyListTest, GrantThatFailsIsReported) {
  pctest::RunResult r = RunAt("WSCLERK");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kBanner + Sorting(251) + kBlank +
                       "Error 140 (8Ch) granting EVERYONE group rights to SYS:MAIL\\PUBLIC.\n"
                       "Error 140 (8Ch) granting GUEST user rights to SYS:MAIL\\PUBLIC.\n"
                       "File Created:  " +
                       kList + "\nUpdate Complete!  " + kList + " updated.  251 users.\n");
  EXPECT_EQ(Slurp(Public() + "/USERLIST.DIR"), FullList());
}

// Without SYS:MAIL there is no public directory to make and no list to
// write: the run ends on the fatal error.
TEST_F(BinderyListTest, ListThatCannotBeMadeEndsTheRun) {
  fs::remove_all(dir_ + "/sys/MAIL");
  pctest::RunResult r = RunAt("WSADMIN");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, kBanner + Sorting(251) + kBlank + "Error Opening File:  " + kList + "\n");
  EXPECT_EQ(PublicRights("EVERYONE"), 0);
}

// Without the shell the scan finds nobody, and nothing is made.
TEST_F(BinderyListTest, StationWithoutShellListsNobody) {
  pctest::RunResult r = RunAt("WSALONE");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kBanner + Sorting(0) + kBlank);
  EXPECT_FALSE(fs::exists(Public()));
}

// The table holds 5000 users: the scan stops there without a word, and
// the users it has not reached are not listed.
class BinderyListFullTest : public pctest::NetTest {
 protected:
  BinderyListFullTest() : NetTest("rostfull") {}
  // SUPERVISOR and GUEST come first in the scan, then these by their IDs.
  std::string Description() const override {
    std::string text = "server FS1\n  volume SYS @/sys\n";
    for (int i = 0; i < 4999; ++i) {
      text += "  user " + Numbered("N%04d", 4998 - i) + " id " + Numbered("%X", 0x10000 + i) + "\n";
    }
    return text + "station WSADMIN\n  login FS1 SUPERVISOR\n";
  }
};

TEST_F(BinderyListFullTest, ScanStopsAtAFullTable) {
  fs::create_directories(dir_ + "/sys/MAIL/PUBLIC");
  pctest::TestMachine machine(StationOptions("WSADMIN"));
  pctest::RunResult r = machine.Run(UserListMain, {"ROSTMAKE"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kBanner + Sorting(5000) + kBlank + "File Created:  " + kList +
                       "\nUpdate Complete!  " + kList + " updated.  5000 users.\n");
  // The last user of the scan, N0000, is left out.
  std::string list = ListRecord("GUEST", "");
  for (int i = 1; i < 4999; ++i) list += ListRecord(Numbered("N%04d", i), "");
  list += ListRecord("SUPERVISOR", "");
  EXPECT_EQ(Slurp(dir_ + "/sys/MAIL/PUBLIC/USERLIST.DIR"), list);
}

}  // namespace
}  // namespace user_lists
