// ROSTMAKE as a process on the host: the lists of an MHS directory table
// in a temporary directory (drive C: is the host's root), and the
// bindery list on a simulated network.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "netware/lan.h"
#include "netware/setup.h"
#include "process.h"
#include "tests/list_fixture.h"

namespace {

namespace fs = std::filesystem;
using user_lists::testing::kBanner;
using user_lists::testing::ListRecord;
using user_lists::testing::Numbered;
using user_lists::testing::TableRecord;

using e2e::Result;
using e2e::Slurp;
using e2e::Spit;

// Each test gets a fresh host directory, which is also the program's working directory and is
// deleted with the fixture.
class RostmakeProcess : public ::testing::Test {
 protected:
  RostmakeProcess() {
    // A short, 8.3-clean directory name, so DOS paths reach it.
    root_ = e2e::MakeTempDir("/tmp/rmXXXXXX");
    // The DOS form is upper-cased while the host directory keeps its lower-case "rm":
    // /tmp/rmAb12Cd becomes C:\TMP\RMAB12CD. A run given this path therefore reaches the directory
    // only if letter case is ignored.
    dos_root_ = "C:" + root_.string();
    for (char& c : dos_root_) {
      if (c == '/') c = '\\';
      // The cast matters because toupper is undefined for negative char values.
      c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
  }
  ~RostmakeProcess() override { fs::remove_all(root_); }

  // The environment is exactly `env`, so an MV or NETSIM set for the test itself does not reach
  // the program.
  Result Run(const std::vector<std::string>& env) {
    return e2e::RunProcess(ROSTMAKE_EXE, {}, env, root_);
  }

  fs::path root_;
  std::string dos_root_;  // C:\TMP\RMxxxxxx
};

TEST_F(RostmakeProcess, WritesTheListsOfALargeTable) {
  std::string table(128, '\0');
  for (int i = 0; i < 501; ++i) {
    // Ids rise while names fall (U000 has pilk500, U500 has pilk000), so sorting by id and sorting
    // by name give opposite orders.
    table += TableRecord(2, Numbered("U%03d", i), Numbered("tam van pilk%03d jr", 500 - i), "PW");
  }
  fs::path pub = root_ / "MHS/MAIL/PUBLIC";
  Spit(pub / "NETDIR.TAB", table);
  // The old list is longer than the new one, 600 records of 90 bytes against 501, so any tail left
  // uncut fails the comparison at the end.
  Spit(pub / "NETDIR.DI2", std::string(600 * 90, 'Z'));

  Result r = Run({"MV=" + dos_root_ + "\\"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  std::string progress;
  for (int i = 1; i <= 501; ++i) {
    progress += "Sorting Users for NETDIR.TAB..." + std::to_string(i) + "            \r";
  }
  std::string list = dos_root_ + "\\MHS\\MAIL\\PUBLIC\\NETDIR";
  EXPECT_EQ(r.err, kBanner + progress + "File Created:  " + list + ".DIR\n" + list +
                       ".DIR update complete!  501 users.\n" + "Updating " + list + ".DI2\r" +
                       list + ".DI2 update complete!  501 users.\n" + std::string(44, ' ') + "\r");
  std::string dir, di2;
  for (int i = 0; i < 501; ++i) {
    dir += ListRecord(Numbered("U%03d", i), Numbered("tam van pilk%03d jr", 500 - i));
    // Row 0 is U500, whose "tam van pilk000 jr" is listed as "Van Pilk000, Tam Jr.".
    di2 += ListRecord(Numbered("U%03d", 500 - i), Numbered("Van Pilk%03d, Tam Jr.", i));
  }
  EXPECT_EQ(Slurp(pub / "NETDIR.DIR"), dir);
  EXPECT_EQ(Slurp(pub / "NETDIR.DI2"), di2);
}

TEST_F(RostmakeProcess, BinderyListOnTheNetwork) {
  std::string lan = "server FS1\n  volume SYS " + (root_ / "sys").string() + "\n";
  // Users are described from U250 down to U000, so the ascending list expected below has to come
  // from sorting.
  for (int i = 0; i < 251; ++i) {
    lan += "  user " + Numbered("U%03d", 250 - i) + " identification \"" +
           Numbered("User %03d", 250 - i) + "\"\n";
  }
  lan += "station WS1\n  login FS1 SUPERVISOR\n";
  std::string store = (root_ / "lan.db").string();
  {
    std::string error;
    auto net = netware::Lan::Open(store, true, &error);
    ASSERT_TRUE(net) << error;
    ASSERT_TRUE(netware::LoadDescription(*net, lan, "lan", root_.string(), &error)) << error;
  }
  fs::create_directories(root_ / "sys/MAIL");

  Result r = Run({"NETSIM=" + store, "NETSIM_STATION=WS1"});
  EXPECT_EQ(r.code, 0);
  std::string progress = "Sorting Users...\r";
  // The count reaches 253: the 251 users described above plus GUEST and SUPERVISOR, which the
  // description does not define as users.
  for (int i = 1; i <= 253; ++i) progress += "Sorting Users..." + std::to_string(i) + "\r";
  EXPECT_EQ(r.err, kBanner + progress + std::string(40, ' ') + "\r" +
                       "EVERYONE group has been granted [ROS]/[RF] rights to SYS:MAIL\\PUBLIC.\n"
                       "GUEST user has been granted [ROS]/[RF] rights to SYS:MAIL\\PUBLIC.\n"
                       "File Created:  SYS:MAIL\\PUBLIC\\USERLIST.DIR\n"
                       "Update Complete!  SYS:MAIL\\PUBLIC\\USERLIST.DIR updated.  253 users.\n");
  // Both sort ahead of U000 and have no full name.
  std::string list = ListRecord("GUEST", "") + ListRecord("SUPERVISOR", "");
  for (int i = 0; i < 251; ++i) list += ListRecord(Numbered("U%03d", i), Numbered("User %03d", i));
  EXPECT_EQ(Slurp(root_ / "sys/MAIL/PUBLIC/USERLIST.DIR"), list);
}

// With neither variable set the run still exits with 0; the 40 blanks overwrite the progress text,
// and no count or list is reported.
TEST_F(RostmakeProcess, NoNetworkAndNoMv) {
  Result r = Run({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kBanner + "Sorting Users...\r" + std::string(40, ' ') + "\r");
}

}  // namespace
