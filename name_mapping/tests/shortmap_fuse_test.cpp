// SHORTMAP on a FUSE view of the server's volume while the MHS user
// directories change beneath the view (as on a NAS share), where the
// kernel reports none of it: the scan goes on through the directory as it
// is now.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "shortmap.h"
#include "testing/fuse_view.h"
#include "testing/output_watch.h"
#include "tests/map_fixture.h"

namespace name_mapping {
namespace {

namespace fs = std::filesystem;

// RRR and ZZZ have trustees, but no directories when the run starts: MMM
// is renamed RRR and ZZZ is moved in while the scan is under way.
const char kLan[] = R"(
server FS1
  volume SYS @/view
  user ADMIN id 1100
  equals ADMIN SUPERVISOR
  user AARON id 2001
  user MIKE id 2002
  user RENEE id 2003
  user ZELDA id 2004
  trustee SYS:MHS/MAIL/USERS/AAA AARON DF
  trustee SYS:MHS/MAIL/USERS/MMM MIKE DF
  trustee SYS:MHS/MAIL/USERS/RRR RENEE DF
  trustee SYS:MHS/MAIL/USERS/ZZZ ZELDA DF
station WSADMIN
  login FS1 ADMIN
  drive F: FS1/SYS:
)";

const std::string kBanner =
    "\nSHORTMAP v1.01\nDovrant! SMF71 Name Mapping Utility\n"
    "Maps NetWare User Names to SMF71 Short Names\n\n";
const std::string kScanning = "Scanning subdirectories under MHS\\MAIL\\USERS...\n";

// Longer than the allowance the layer makes for times that another
// machine's clock may have set: the volume, left alone this long before
// the run, is read once and then kept by its times.
constexpr auto kSettle = std::chrono::milliseconds(1200);

struct Where {
  const char* name;
  bool beneath;  // the changes made in the volume's own directory, else through the view
};
void PrintTo(const Where& w, std::ostream* os) { *os << w.name; }

class ShortmapFuseTest : public testing::LanFixture, public ::testing::WithParamInterface<Where> {
 protected:
  std::string Description() const override { return kLan; }
  void SetUp() override {
    LanFixture::SetUp();
    if (HasFatalFailure()) return;
    // What loading the store made at the volume becomes the lower
    // directory of the view.
    fs::rename(dir_ + "/view", dir_ + "/lower");
    view_ = std::make_unique<pctest::FuseView>(dir_ + "/lower", dir_ + "/view");
  }
  void TearDown() override {
    view_.reset();
    LanFixture::TearDown();
  }
  std::unique_ptr<pctest::FuseView> view_;
};

TEST_P(ShortmapFuseTest, TheScanSeesDirectoriesMovedInAndRenamed) {
  if (!view_->Mounted()) GTEST_SKIP() << view_->Why();
  const std::string lower = view_->Lower() + "/MHS/MAIL/USERS/";
  const std::string root = GetParam().beneath ? view_->Lower() : view_->Mount();
  const std::string changed = root + "/MHS/MAIL/USERS/";
  Spit("lower/MHS/MAIL/PUBLIC/NETDIR.TAB", HostRecord('G'));
  // Every user has a mail directory already: the run creates none.
  for (const char* id : {"1", "102", "1100", "2001", "2002", "2003", "2004"}) {
    fs::create_directories(dir_ + "/lower/MAIL/" + id);
  }
  fs::remove(lower + "RRR");
  fs::create_directories(dir_ + "/lower/SPOOL");
  fs::rename(lower + "ZZZ", dir_ + "/lower/SPOOL/ZZZ");
  std::this_thread::sleep_for(kSettle);

  auto m = Station("WSADMIN");
  m->SetEnv("MV", "F:\\");
  // Once the scan has given AAA: MMM becomes RRR, and ZZZ comes in.
  auto out = std::make_shared<pctest::OutputWatch>("Directory: AAA", [&] {
    fs::rename(changed + "MMM", changed + "RRR");
    fs::rename(root + "/SPOOL/ZZZ", changed + "ZZZ");
  });
  m->dos().SetStdout(out);
  pctest::RunResult r = m->Run(ShortNameMappingMain, {"SHORTMAP"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(out->out, kBanner + kScanning +
                          "Directory: AAA, User: AARON - Alternate name mapping updated.\n"
                          "Directory: RRR, User: RENEE - Alternate name mapping updated.\n"
                          "Directory: ZZZ, User: ZELDA - Alternate name mapping updated.\n");
  EXPECT_EQ(UserMhsName("RENEE"), "RRR");
  EXPECT_EQ(UserMhsName("ZELDA"), "ZZZ");
  EXPECT_EQ(UserMhsName("MIKE"), "(none)");
}

INSTANTIATE_TEST_SUITE_P(Changes, ShortmapFuseTest,
                         ::testing::Values(Where{"BeneathTheView", true},
                                           Where{"ThroughTheView", false}),
                         [](const ::testing::TestParamInfo<Where>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace name_mapping
