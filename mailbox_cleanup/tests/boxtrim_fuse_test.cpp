// The clean-up on a FUSE view of a server's volume (as a NAS share or a
// virtual machine's shared folder is reached) while the volume changes
// beneath the view, where the kernel reports none of it: each mailbox must
// be cleaned as it stands when it is read, never as an earlier pass saw it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "boxtrim.h"
#include "directory_record.h"
#include "tests/mailbox_fixture.h"
#include "testing/fuse_view.h"
#include "testing/output_watch.h"
#include "testing/net_test.h"

namespace mailbox_cleanup {
namespace {

namespace fs = std::filesystem;
using testing::Record;

// Every MHS mailbox of the site is its user's NetWare mail directory (a
// link), so that pass 2 cleans again what pass 1 has read. DVCASE has only
// an MHS mailbox, in a directory of its own.
const char kLan[] = R"(
server FS1
  volume SYS @/view
  user ADMIN id 300
  equals ADMIN SUPERVISOR
  user COPIED id 1001
  user CREATED id 1002
  user MOVED id 1003
  user ORPHANS id 1004
  user RECASED id 1005
  user RENAMED id 1006
station WSADMIN
  login FS1 ADMIN
  drive F: FS1/SYS:
  preferred FS1
)";

const char* const kLinked[][2] = {{"COPIED", "1001"}, {"CREATED", "1002"}, {"MOVED", "1003"},
                                  {"ORPHANS", "1004"}, {"RECASED", "1005"}, {"RENAMED", "1006"}};

const char kPass1[] = "Pass 1 -- Processing NetWare Mail Directories\n";
const char kPass2[] = "\nPass 2 -- Processing MHS DVMBOX Directories\n";

// Longer than the allowance the layer makes for times that another
// machine's clock may have set: the volume, left alone this long before
// the run, is read once and then kept by its times.
constexpr auto kSettle = std::chrono::milliseconds(1200);

std::string Line(const std::string& user, const std::string& result) {
  std::string padded = user;
  if (padded.size() < 20) padded.resize(20, ' ');
  return "Processing User " + padded + result;
}

void Spit(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Where {
  const char* name;
  bool beneath;  // the changes made in the volume's own directory, else through the view
};
void PrintTo(const Where& w, std::ostream* os) { *os << w.name; }

class BoxtrimFuseTest : public pctest::NetTest, public ::testing::WithParamInterface<Where> {
 protected:
  BoxtrimFuseTest() : NetTest("boxfuse") {}
  std::string Description() const override { return kLan; }
  void SetUp() override {
    NetTest::SetUp();
    if (HasFatalFailure()) return;
    view_ = std::make_unique<pctest::FuseView>(dir_ + "/lower", dir_ + "/view");
  }
  void TearDown() override {
    view_.reset();
    NetTest::TearDown();
  }
  std::string Lower(const std::string& path) const { return view_->Lower() + "/" + path; }

  std::unique_ptr<pctest::FuseView> view_;
};

TEST_P(BoxtrimFuseTest, EachPassCleansMailboxesAsTheyAreNow) {
  if (!view_->Mounted()) GTEST_SKIP() << view_->Why();
  const std::string changed = GetParam().beneath ? view_->Lower() : view_->Mount();
  auto at = [&](const std::string& path) { return changed + "/" + path; };
  auto box = [](const char* id) { return std::string("MAIL/") + id + "/"; };

  // The site: NETDIR.TAB with the users' records, each linked mailbox with
  // nothing to delete yet, and the files that come in between the passes.
  std::string netdir(128, '\0');
  for (const char* user :
       {"COPIED", "CREATED", "DVCASE", "MOVED", "ORPHANS", "RECASED", "RENAMED"}) {
    mhs::DirectoryRecord r = mhs::DirectoryRecord::User(user, "Full", "PW");
    netdir.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  Spit(Lower("MHS/MAIL/PUBLIC/NETDIR.TAB"), netdir);
  for (const auto& [user, id] : kLinked) {
    fs::create_directories(Lower(box(id)));
    fs::create_directories(Lower("MHS/MAIL/USERS/") + user);
    fs::create_directory_symlink(std::string("../../../../MAIL/") + id,
                                 Lower("MHS/MAIL/USERS/") + user + "/DVMBOX");
  }
  Spit(Lower(box("1005") + "MAIL.DAT"), Record("MSG0"));
  Spit(Lower(box("1005") + "MSG0"), "message 0");
  Spit(Lower(box("1006") + "mail.new"), Record("MSG1"));
  Spit(Lower("SPOOL/MSG1"), "message 1");
  Spit(Lower("SPOOL/copied.dat"), Record("MSG1"));
  Spit(Lower("SPOOL/moved.dat"), Record("MSG1"));
  for (const char* old : {"SPOOL/MSG1", "SPOOL/copied.dat"}) {
    fs::last_write_time(Lower(old), fs::file_time_type::clock::now() - std::chrono::hours(9000));
  }
  // DVCASE's mailbox: an index to be cut, the message it names and two
  // orphans, in a lower-case dvmbox.
  const std::string dvmbox = "MHS/MAIL/USERS/DVCASE/dvmbox/";
  const std::string torn_index = Record("MSGA") + "torn";
  Spit(Lower(dvmbox + "MAIL.DAT"), torn_index);
  for (const char* f : {"MSGA", "ORPHAN1", "ORPHAN2"}) Spit(Lower(dvmbox + f), "x");
  std::this_thread::sleep_for(kSettle);

  // Between pass 1 and pass 2 a lower-case mail.dat comes into five
  // mailboxes, with the message it names, and an orphan into one.
  auto between_passes = [&] {
    EXPECT_TRUE(pctest::CopyKeepingTimes(at("SPOOL/MSG1"), at(box("1001") + "MSG1")));
    EXPECT_TRUE(pctest::CopyKeepingTimes(at("SPOOL/copied.dat"), at(box("1001") + "mail.dat")));
    EXPECT_TRUE(pctest::CopyKeepingTimes(at("SPOOL/MSG1"), at(box("1002") + "MSG1")));
    Spit(at(box("1002") + "mail.dat"), Record("MSG1"));
    EXPECT_TRUE(pctest::CopyKeepingTimes(at("SPOOL/MSG1"), at(box("1003") + "MSG1")));
    fs::rename(at("SPOOL/moved.dat"), at(box("1003") + "mail.dat"));
    Spit(at(box("1004") + "orphan2"), "x");
    fs::remove(at(box("1005") + "MAIL.DAT"));
    EXPECT_TRUE(pctest::CopyKeepingTimes(at("SPOOL/MSG1"), at(box("1005") + "MSG1")));
    Spit(at(box("1005") + "mail.dat"), Record("MSG1"));
    EXPECT_TRUE(pctest::CopyKeepingTimes(at("SPOOL/MSG1"), at(box("1006") + "MSG1")));
    fs::rename(at(box("1006") + "mail.new"), at(box("1006") + "mail.dat"));
  };
  auto m = Station("WSADMIN");
  m->SetEnv("MV", "F:\\");
  auto out = std::make_shared<pctest::OutputWatch>(kPass2, between_passes);
  m->dos().SetStdout(out);
  // Once DVCASE's index has been cut, and before its files are deleted, a
  // case variant Dvmbox appears beside dvmbox: DVCASE\DVMBOX names it now.
  bool recased = false;
  m->dos().SetBusyHook([&] {
    std::error_code ec;
    if (recased || fs::file_size(Lower(dvmbox + "MAIL.DAT"), ec) == torn_index.size()) return;
    recased = true;
    fs::create_directory(at("MHS/MAIL/USERS/DVCASE/Dvmbox"));
  });

  pctest::RunResult r = m->Run(MailboxCleanupMain, {"BOXTRIM"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(recased);
  EXPECT_EQ(out->out, kPass1 + Line("ADMIN", "OK!\n") + Line("COPIED", "OK!\n") +
                          Line("CREATED", "OK!\n") + Line("GUEST", "OK!\n") +
                          Line("MOVED", "OK!\n") + Line("ORPHANS", "OK!\n") +
                          Line("RECASED", "OK!\n") + Line("RENAMED", "OK!\n") +
                          Line("SUPERVISOR", "OK!\n") + kPass2 + Line("COPIED", "OK!\n") +
                          Line("CREATED", "OK!\n") + Line("DVCASE", "OK!\n") +
                          Line("MOVED", "OK!\n") + Line("ORPHANS", "1 files deleted.\n") +
                          Line("RECASED", "1 files deleted.\n") + Line("RENAMED", "OK!\n"));
  // The messages that each new mail.dat names are kept, what no index
  // names is gone, and nothing in the old dvmbox was touched.
  for (const char* id : {"1001", "1002", "1003", "1005", "1006"}) {
    EXPECT_TRUE(fs::exists(Lower(box(id) + "MSG1"))) << id;
    EXPECT_TRUE(fs::exists(Lower(box(id) + "mail.dat"))) << id;
  }
  EXPECT_FALSE(fs::exists(Lower(box("1004") + "orphan2")));
  EXPECT_FALSE(fs::exists(Lower(box("1005") + "MSG0")));
  for (const char* f : {"MSGA", "ORPHAN1", "ORPHAN2"}) {
    EXPECT_TRUE(fs::exists(Lower(dvmbox + f))) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, BoxtrimFuseTest,
                         ::testing::Values(Where{"BeneathTheView", true},
                                           Where{"ThroughTheView", false}),
                         [](const ::testing::TestParamInfo<Where>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mailbox_cleanup
