// MBXPREP on the simulated network: SYS:MAIL and every user's mail
// directory created, trustee rights and inherited rights masks set again
// on every run, and the supervisor test.
#include "mbxprep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/net_fixture.h"

namespace directory_setup {
namespace {

// The banner and the progress lines are expected on the error stream, while results and error
// messages go to standard output; the tests compare the two separately.
const std::string kBanner = "\nMBXPREP v1.15\nDovrant! Mailbox Setup and Verification Utility\n\n";
// Expected only when all rights were written; a run with a failed call ends with 255 and without
// this line.
const std::string kClosing = "Dovrant! directory structure and rights verified.\n";

// Each count rewrites the same screen line by way of the carriage return. For users = 2 the text
// is "Sorting Users...", then the same with 1 and with 2, then "Verifying Mailboxes...", each
// ended by \r.
std::string Progress(int users) {
  std::string s = "Sorting Users...\r";
  for (int i = 1; i <= users; ++i) s += "Sorting Users..." + std::to_string(i) + "\r";
  return s + "Verifying Mailboxes...\r";
}

// The expected user list also has GUEST and SUPERVISOR, which the description does not name: the
// simulated server brings them along. That makes seven users, and "zed" is reported as ZED.
class MbxprepTest : public testing::NetFixture {
 protected:
  std::string Description() const override {
    // The ids are hexadecimal. 1A2F0 does not fit in 16 bits, so a directory name made from a
    // shortened id would be noticed. PAYROLL lacks supervisor equivalence, and WSALONE is logged
    // in nowhere.
    return R"(
server FS1
  volume SYS @/fs1/sys
  user zed id 500
  user CLERK1 id 1A2F0
  user _OPS id 600
  user ADMIN id 300
  equals ADMIN SUPERVISOR
  user PAYROLL id 1A2B
station WSADMIN
  login FS1 ADMIN
station WSCLERK
  login FS1 PAYROLL
station WSALONE
)";
  }
  void SetUp() override {
    NetFixture::SetUp();
    // Only the volume's root is made; MAIL is left out so that a first run has to create it.
    std::filesystem::create_directories(dir_ + "/fs1/sys");
  }
  netware::u32 Id(const std::string& name) {
    netware::ObjectInfo info;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(lan_->FindObject({"FS1", 0, true}, name, netware::kTypeUser, &info), netware::kOk);
    return info.id;
  }
  // Gives the name of a user's mail directory: upper-case hex without leading zeros, so id 300h
  // becomes "300".
  std::string Hex(netware::u32 id) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", id);
    return text;
  }
  // The path is relative to SYS and uses backslashes. -1 means that the server has no entry for
  // it.
  int Mask(const std::string& path) {
    for (const auto& e : lan_->Entries("FS1")) {
      if (e.volume == "SYS" && e.path == path) return e.irm;
    }
    return -1;
  }
  // Each call sets up the station anew; what one run leaves for the next is in the simulated
  // network and its host directories.
  pctest::RunResult Run(const std::string& station) {
    auto m = Station(station);
    return m->Run(MailDirectorySetupMain, {"MBXPREP"});
  }
  // The users in the order of their names without regard to case.
  const std::vector<std::string> sorted_ = {"_OPS",    "ADMIN",      "CLERK1", "GUEST",
                                            "PAYROLL", "SUPERVISOR", "ZED"};
};

TEST_F(MbxprepTest, FirstRunCreatesEveryMailDirectoryWithRights) {
  pctest::RunResult r = Run("WSADMIN");
  EXPECT_EQ(r.code, 0);
  std::string expected = "SYS:MAIL Directory Created.      \n";
  for (const std::string& user : sorted_) expected += "Mailbox created for User " + user + ".\n";
  EXPECT_EQ(r.out, expected + kClosing);
  EXPECT_EQ(r.err, kBanner + Progress(7));
  for (const std::string& user : sorted_) {
    SCOPED_TRACE(user);
    std::string hex = Hex(Id(user));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/fs1/sys/MAIL/" + hex));
    EXPECT_EQ(Rights("FS1", "MAIL\\" + hex, user), 0xDF);
    EXPECT_EQ(Mask("MAIL\\" + hex), 0x0E);
  }
  // The literal name checks the five-digit id without going through Hex.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/fs1/sys/MAIL/1A2F0"));
}

TEST_F(MbxprepTest, SecondRunCreatesNothingAndSetsRightsAgain) {
  ASSERT_EQ(Run("WSADMIN").code, 0);
  netware::Caller server{"FS1", 0, true};
  // This and the mask of FFh below are deliberately wrong values, so DFh and 0Eh afterwards can
  // only come from the second run.
  ASSERT_EQ(lan_->AddTrustee(server, {"SYS", {"MAIL", "1A2F0"}}, 0x1A2F0, 0x01), netware::kOk);
  ASSERT_EQ(lan_->SetInheritedRightsMask(server, {"SYS", {"MAIL", "1A2F0"}}, 0xFF), netware::kOk);
  // A directory that went missing is made again.
  std::filesystem::remove(dir_ + "/fs1/sys/MAIL/1A2B");

  pctest::RunResult r = Run("WSADMIN");
  EXPECT_EQ(r.code, 0);
  // Only the missing directory is announced; the repair of CLERK1's rights and mask goes
  // unmentioned.
  EXPECT_EQ(r.out, "Mailbox created for User PAYROLL.\n" + kClosing);
  EXPECT_EQ(r.err, kBanner + Progress(7));
  EXPECT_EQ(Rights("FS1", "MAIL\\1A2F0", "CLERK1"), 0xDF);
  EXPECT_EQ(Mask("MAIL\\1A2F0"), 0x0E);
  EXPECT_EQ(Rights("FS1", "MAIL\\1A2B", "PAYROLL"), 0xDF);
}

TEST_F(MbxprepTest, SupervisorRightsAreRequired) {
  struct Case {
    const char* station;
    std::string out;
  };
  const Case cases[] = {
      {"WSCLERK",
       "SUPERVISOR priveleges are required to execute this utility...\n"
       " ...and you don't have them.\n\n"
       "Have a nice day!\n"},
      {"WSALONE", "NetWare Error 255 (FFh) from GetBinderyAccessLevel.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.station);
    pctest::RunResult r = Run(c.station);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, c.out);
    // No progress text follows the banner: the run ends before users are sorted and before MAIL is
    // made, so the second case starts from the same state as the first.
    EXPECT_EQ(r.err, kBanner);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/fs1/sys/MAIL"));
  }
}

// Rights that could not be written are not verified: a user whose mail
// directory cannot be made (a file stands where it would be) gets the
// failing calls named, the other users get their rights as ever, and the
// run ends with 255 instead of "verified".
TEST_F(MbxprepTest, RightsThatCannotBeWrittenAreNotVerified) {
  std::filesystem::create_directories(dir_ + "/fs1/sys/MAIL");
  // A plain file under the name of the user's id keeps the directory from being made.
  const std::string payroll = dir_ + "/fs1/sys/MAIL/" + Hex(Id("PAYROLL"));
  { std::ofstream(payroll) << "not a directory"; }
  pctest::RunResult r = Run("WSADMIN");
  EXPECT_EQ(r.code, 255);
  std::string expected;
  for (const std::string& user : sorted_) {
    if (user == "PAYROLL") {
      // Only the trustee call fails here. The file still gives the name an entry, so no
      // ScanDirEntryInfo error is expected, unlike in the second half of the test.
      expected += "NetWare Error 156 (9Ch) from AddTrusteeToDirectory.\n";
    } else {
      expected += "Mailbox created for User " + user + ".\n";
    }
  }
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, kBanner + Progress(7));
  EXPECT_EQ(Rights("FS1", "MAIL\\" + Hex(Id("CLERK1")), "CLERK1"), 0xDF);
  EXPECT_EQ(Mask("MAIL\\" + Hex(Id("CLERK1"))), 0x0E);

  // No SYS:MAIL at all (a file of that name): no directory entry to set
  // a mask in either.
  std::filesystem::remove_all(dir_ + "/fs1/sys/MAIL");
  { std::ofstream(dir_ + "/fs1/sys/MAIL") << "not a directory"; }
  r = Run("WSADMIN");
  EXPECT_EQ(r.code, 255);
  expected.clear();
  // With MAIL itself a file, both calls fail for each of the seven users, which makes 14 lines and
  // no "created" line.
  for (std::size_t i = 0; i < sorted_.size(); ++i)
    expected += "NetWare Error 156 (9Ch) from AddTrusteeToDirectory.\n"
                "NetWare Error 156 (9Ch) from ScanDirEntryInfo.\n";
  EXPECT_EQ(r.out, expected);
}

TEST(MailUserTable, SortsWithoutRegardToCaseAndNeverOverflows) {
  auto table = std::make_unique<MailUserTable>();
  // The underscore (5Fh) sorts before "a" (61h) but after "Z" (5Ah), so "_ops" comes first only if
  // letters are compared as lower case.
  for (const char* name : {"zed", "Bob", "_ops", "alice", "ALAN"}) table->Add(name);
  table->Sort();
  std::vector<std::string> names;
  for (int i = 0; i < table->count; ++i) names.emplace_back(table->name(i));
  EXPECT_EQ(names, (std::vector<std::string>{"_ops", "ALAN", "alice", "Bob", "zed"}));

  table = std::make_unique<MailUserTable>();
  const std::string long_name(60, 'N');
  // Three names more than there are slots: they must be counted in left_out and leave the stored
  // ones alone.
  for (int i = 0; i < MailUserTable::kSlots + 3; ++i) table->Add(long_name.c_str());
  EXPECT_EQ(table->count, MailUserTable::kSlots);
  EXPECT_EQ(table->left_out, 3);
  // The 60-character name is cut to 47, checked in the last slot, where an overlong copy would run
  // past the table's names.
  EXPECT_EQ(std::string(table->name(MailUserTable::kSlots - 1)), std::string(47, 'N'));
}

}  // namespace
}  // namespace directory_setup
