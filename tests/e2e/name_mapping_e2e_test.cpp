// NAMEBIND and SHORTMAP as processes on the host: a store made through the
// set-up interface, the programs started at one of its stations with their
// console keys on standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "netware/lan.h"
#include "netware/setup.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

using e2e::Result;
using e2e::Slurp;
using e2e::Spit;

const std::string kNamebindBanner =
    "\nNAMEBIND v1.03\nDovrant!/MHS NetWare Name to MHS Name Mapping Utility\n\n";
const std::string kRebuilt = "Please Wait...\r" + std::string(29, ' ') + "\r";
const std::string kShortmapBanner =
    "\nSHORTMAP v1.01\nDovrant! SMF71 Name Mapping Utility\n"
    "Maps NetWare User Names to SMF71 Short Names\n\n";

class NameMappingProcess : public ::testing::Test {
 protected:
  NameMappingProcess() {
    root_ = e2e::MakeTempDir("/tmp/nmXXXXXX");
    store_ = (root_ / "lan.db").string();
    std::string error;
    auto lan = netware::Lan::Open(store_, true, &error);
    EXPECT_TRUE(lan) << error;
    const std::string text = "server FS1\n  volume SYS " + root_.string() +
                             "/sys\n"
                             "  user ADMIN id 1100\n  equals ADMIN SUPERVISOR\n"
                             "  user JSMITH id 1200\n  user CLERK id 1300\n"
                             "  trustee SYS:MHS/MAIL/USERS/SMITHJ JSMITH DF\n"
                             "station WS1\n  login FS1 ADMIN\n  drive F: FS1/SYS:\n";
    EXPECT_TRUE(netware::LoadDescription(*lan, text, "lan", root_.string(), &error)) << error;
    std::string host(128, '\0');
    host[117] = 'G';
    Spit(root_ / "sys/MHS/MAIL/PUBLIC/NETDIR.TAB", host);
  }
  ~NameMappingProcess() override { fs::remove_all(root_); }

  std::vector<std::string> AtStation() const {
    return {"NETSIM=" + store_, "NETSIM_STATION=WS1", "MV=F:\\"};
  }

  Result Run(const char* exe, const std::vector<std::string>& env,
             const std::vector<std::string>& args = {}, const std::string& keys = "") {
    return e2e::RunProcess(exe, args, env, root_, keys);
  }

  netware::StationState Station() {
    std::string error;
    auto lan = netware::Lan::Open(store_, false, &error);
    EXPECT_TRUE(lan) << error;
    return lan ? lan->Station("WS1") : netware::StationState();
  }
  std::string MhsName(const std::string& user) {
    std::string error;
    auto lan = netware::Lan::Open(store_, false, &error);
    netware::Caller caller;
    caller.server = "FS1";
    caller.server_itself = true;
    netware::u8 value[128] = {}, more = 0, flags = 0;
    if (!lan || lan->ReadProperty(caller, user, netware::kTypeUser, "MHSNAME", 1, value, &more,
                                  &flags) != 0) {
      return "(none)";
    }
    return std::string(value, value + 128);
  }

  fs::path root_;
  std::string store_;
};

TEST_F(NameMappingProcess, NamebindMapsAsksAndDeletes) {
  Result r = Run(NAMEBIND_EXE, AtStation(), {"jsmith", "smithj"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kNamebindBanner + kRebuilt);
  EXPECT_EQ(r.out,
            "NetWare User Name JSMITH mapped to MHS User Name SMITHJ.\n"
            "Run ENROLLER to update the MHS User Directory.\n");
  std::string segment = "SMITHJ";
  segment.resize(128, '\0');
  EXPECT_EQ(MhsName("JSMITH"), segment);

  const std::string question =
      "\aDo you wish to delete the MHS Name Mapping for NetWare User JSMITH?\n(Y/N) ";
  r = Run(NAMEBIND_EXE, AtStation(), {"JSMITH", "JSMITH"}, "n");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, kNamebindBanner + question + "N\n");
  EXPECT_EQ(MhsName("JSMITH"), segment);

  r = Run(NAMEBIND_EXE, AtStation(), {"JSMITH", "JSMITH"}, "y");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kNamebindBanner + question + "Y\n" + kRebuilt);
  EXPECT_EQ(r.out,
            "NetWare User JSMITH is no longer mapped to MHS Name SMITHJ\n"
            "Run ENROLLER to update the MHS User Directory.\n");
  EXPECT_EQ(MhsName("JSMITH"), "(none)");
  EXPECT_EQ(Station().preferred, 0);
}

TEST_F(NameMappingProcess, ShortmapMapsCreatesMailboxesAndGivesDriveABack) {
  Result r = Run(SHORTMAP_EXE, AtStation());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, kShortmapBanner +
                       "Scanning subdirectories under MHS\\MAIL\\USERS...\n"
                       "Directory: SMITHJ, User: JSMITH - Alternate name mapping updated.\n"
                       "Mailbox created for User ADMIN.\n"
                       "Mailbox created for User CLERK.\n"
                       "Mailbox created for User GUEST.\n"
                       "Mailbox created for User JSMITH.\n"
                       "Mailbox created for User SUPERVISOR.\n");
  EXPECT_EQ(MhsName("JSMITH").substr(0, 7), std::string("SMITHJ\0", 7));
  for (const char* id : {"1", "102", "1100", "1200", "1300"}) {
    EXPECT_TRUE(fs::is_directory(root_ / "sys/MAIL" / id)) << id;
  }
  netware::StationState station = Station();
  EXPECT_EQ(station.preferred, 0);
  for (const auto& d : station.drives) EXPECT_NE(d.letter, 0) << "drive A: is still mapped";
  EXPECT_EQ(station.lock_mode, 1);
}

TEST_F(NameMappingProcess, WithoutTheShellOrMvTheProgramsEndWith255) {
  Result r = Run(SHORTMAP_EXE, {"MV=C:\\"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, kShortmapBanner + "\n\n\aThis program requires Novell NetWare!\n");
  EXPECT_EQ(r.err, "");

  r = Run(NAMEBIND_EXE, {"NETSIM=" + store_, "NETSIM_STATION=WS1"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kNamebindBanner + "Cannot Locate MHS, Please set MV environmental variable.\n");
}

}  // namespace
