// What the layer keeps of host directories, and when it trusts it: on a
// FUSE view whose lower directory changes beneath it (as a network share
// changes on another machine), and on a local disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dos/directory_watch.h"
#include "testing/fuse_view.h"
#include "testing/test_machine.h"

namespace {

namespace fs = std::filesystem;

// Longer than the allowance the layer makes for times that another
// machine's clock may have set: a directory left alone this long is read
// once and then kept by its times.
constexpr auto kSettle = std::chrono::milliseconds(1200);

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// What the layer opens at a DOS path: the file's text, or "(none)".
std::string Opened(dos::Dos& dos, const std::string& path) {
  dos::u16 h = 0, got = 0;
  char buf[64] = {};
  if (dos.Open(path.c_str(), dos::kOpenRead, &h) != 0) return "(none)";
  dos.Read(h, buf, sizeof buf, &got);
  dos.Close(h);
  return std::string(buf, got);
}

// One change to a directory tree and a DOS path whose answer it changes.
// Paths are relative to the tree's root.
struct TreeChange {
  const char* what;
  std::function<void(const std::string& root)> before;  // the tree as it starts
  const char* dos_path;                                 // below F:\ .
  const char* opened_before;
  std::function<void(const std::string& root)> change;
  const char* opened_after;
};

std::vector<TreeChange> TreeChanges() {
  return {
      {"a lower-case index file made", [](const std::string& r) { fs::create_directories(r + "/BOX1"); },
       "BOX1\\MAIL.DAT", "(none)",
       [](const std::string& r) { Write(r + "/BOX1/mail.dat", "made"); }, "made"},
      {"one copied in keeping its old times",
       [](const std::string& r) {
         fs::create_directories(r + "/BOX2");
         Write(r + "/SPOOL/copy.dat", "copied");
         fs::last_write_time(r + "/SPOOL/copy.dat", fs::file_time_type::clock::now() -
                                                        std::chrono::hours(24 * 400));
       },
       "BOX2\\MAIL.DAT", "(none)",
       [](const std::string& r) { EXPECT_TRUE(pctest::CopyKeepingTimes(r + "/SPOOL/copy.dat", r + "/BOX2/mail.dat")); },
       "copied"},
      {"one moved in",
       [](const std::string& r) {
         fs::create_directories(r + "/BOX3");
         Write(r + "/SPOOL/move.dat", "moved");
       },
       "BOX3\\MAIL.DAT", "(none)",
       [](const std::string& r) { fs::rename(r + "/SPOOL/move.dat", r + "/BOX3/mail.dat"); },
       "moved"},
      {"one renamed", [](const std::string& r) { Write(r + "/BOX4/mail.new", "renamed"); },
       "BOX4\\MAIL.DAT", "(none)",
       [](const std::string& r) { fs::rename(r + "/BOX4/mail.new", r + "/BOX4/mail.dat"); },
       "renamed"},
      {"one made again in another letter case",
       [](const std::string& r) { Write(r + "/BOX5/mail.dat", "old case"); }, "BOX5\\MAIL.DAT",
       "old case",
       [](const std::string& r) {
         fs::remove(r + "/BOX5/mail.dat");
         Write(r + "/BOX5/Mail.Dat", "new case");
       },
       "new case"},
      {"a smaller case variant of a directory on the way",
       [](const std::string& r) { Write(r + "/TOP6/mail/box/F", "folded"); }, "TOP6\\MAIL\\BOX\\F",
       "folded", [](const std::string& r) { Write(r + "/TOP6/Mail/box/F", "smaller"); }, "smaller"},
      {"a directory on the way moved in",
       [](const std::string& r) {
         fs::create_directories(r + "/TOP7");
         Write(r + "/SPOOL/maildir/F", "moved dir");
       },
       "TOP7\\MAIL\\F", "(none)",
       [](const std::string& r) { fs::rename(r + "/SPOOL/maildir", r + "/TOP7/mail"); },
       "moved dir"},
  };
}

struct Place {
  const char* name;
  bool beneath;  // the changes made in the lower directory, else through the view
  bool settled;  // the tree left alone before the first look-ups
};
void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

class FuseViewLookups : public ::testing::TestWithParam<Place> {};

// Every look-up after a change gives what the tree holds now, whether the
// change was made through the view (which the kernel reports) or beneath
// it (which it does not), and whether what was read before had settled
// (and was kept by its times) or not.
TEST_P(FuseViewLookups, FollowChanges) {
  pctest::TestMachine m;
  pctest::FuseView view(m.Root() + "/lower", m.Root() + "/F");
  if (!view.Mounted()) GTEST_SKIP() << view.Why();
  m.MapDrive('F');
  const Place place = GetParam();
  const std::string changed = place.beneath ? view.Lower() : view.Mount();
  const std::vector<TreeChange> cases = TreeChanges();
  for (const TreeChange& c : cases) c.before(view.Lower());
  if (place.settled) std::this_thread::sleep_for(kSettle);
  for (const TreeChange& c : cases) {
    EXPECT_EQ(Opened(m.dos(), std::string("F:\\") + c.dos_path), c.opened_before) << c.what;
    // Twice: the second look-up answers from what the first one read.
    EXPECT_EQ(Opened(m.dos(), std::string("F:\\") + c.dos_path), c.opened_before) << c.what;
  }
  for (const TreeChange& c : cases) c.change(changed);
  for (const TreeChange& c : cases) {
    EXPECT_EQ(Opened(m.dos(), std::string("F:\\") + c.dos_path), c.opened_after) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FuseViewLookups,
    ::testing::Values(Place{"BeneathTheView", true, false},
                      Place{"BeneathTheViewAfterTheTreeSettled", true, true},
                      Place{"ThroughTheView", false, false}),
    [](const ::testing::TestParamInfo<Place>& info) { return std::string(info.param.name); });

// --- The watch itself.

// Contents that count how often a directory was read.
struct Counted {
  static int reads;
  std::set<std::string> names;
  bool counted = false;
  void Add(const std::string&, const dirent& e) {
    if (!counted) ++reads;
    counted = true;
    names.insert(e.d_name);
  }
  void Change(const std::string&, const std::string& name, std::uint32_t mask) {
    if (mask & (IN_CREATE | IN_MOVED_TO)) names.insert(name);
    if (mask & (IN_DELETE | IN_MOVED_FROM)) names.erase(name);
  }
};
int Counted::reads = 0;

using Watch = dos::DirectoryWatch<Counted>;

const Watch::Directory* Get(Watch& w, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return nullptr;
  return w.Get(path, st);
}

bool Has(const Watch::Directory* d, const std::string& name) {
  return d && d->contents.names.count(name) != 0;
}

bool LocalDisk(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool local = fd >= 0 && dos::ReportsEveryChange(fd);
  if (fd >= 0) close(fd);
  return local;
}

// On a FUSE view no watch is ever set, however often a directory is read:
// a directory that has settled is read once and then kept by its times,
// which show each change made beneath the view.
TEST(DirectoryWatch, OnAFuseViewKeepsByTimesAndNeverWatches) {
  pctest::TestMachine m;
  pctest::FuseView view(m.Root() + "/lower", m.Root() + "/view");
  if (!view.Mounted()) GTEST_SKIP() << view.Why();
  const std::string dir = view.Mount() + "/BOX", lower = view.Lower() + "/BOX";
  Write(lower + "/A", "a");
  std::this_thread::sleep_for(kSettle);
  Watch w(Watch::Alias::kShare);
  Counted::reads = 0;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Has(Get(w, dir), "A"));
  EXPECT_EQ(Counted::reads, 1) << "a settled directory is read once";
  EXPECT_TRUE(Get(w, dir)->kept);

  // Each change beneath is seen at the next use, and a directory changed
  // that recently is read at each use: however often, it gets no watch.
  for (int i = 0; i < 50; ++i) {
    std::string name = "F" + std::to_string(i);
    Write(lower + "/" + name, "x");
    const Watch::Directory* d = Get(w, dir);
    ASSERT_TRUE(Has(d, name)) << name;
    EXPECT_FALSE(d->kept) << "a listing read right after a change is not trusted";
  }
  EXPECT_EQ(w.WatchCount(), 0u);
}

// On a local disk a short run that reads a directory once or twice sets no
// watch; a directory that keeps changing and is read again and again gets
// one, and from then on is not read again to follow its changes.
TEST(DirectoryWatch, OnALocalDiskWatchesOnlyADirectoryReadOften) {
  pctest::TestMachine m;
  const std::string dir = m.Root() + "/C/BOX";
  if (!LocalDisk(m.Root())) GTEST_SKIP() << "the temporary directory is not on a local disk";
  fs::create_directories(dir);
  Watch w(Watch::Alias::kShare);
  Counted::reads = 0;
  for (int i = 0; i < 2; ++i) {
    Write(dir + "/F" + std::to_string(i), "x");
    ASSERT_TRUE(Has(Get(w, dir), "F" + std::to_string(i)));
  }
  EXPECT_EQ(w.WatchCount(), 0u) << "two reads set a watch";
  int i = 2;
  for (; i < 500 && w.WatchCount() == 0; ++i) {
    Write(dir + "/F" + std::to_string(i), "x");
    ASSERT_TRUE(Has(Get(w, dir), "F" + std::to_string(i)));
  }
  ASSERT_EQ(w.WatchCount(), 1u) << "still read afresh after " << i << " changes";
  int reads = Counted::reads;
  for (int k = 0; k < 100; ++k, ++i) {
    Write(dir + "/F" + std::to_string(i), "x");
    ASSERT_TRUE(Has(Get(w, dir), "F" + std::to_string(i)));
  }
  EXPECT_EQ(Counted::reads, reads) << "a watched directory is read again";
}

// When a listing may be trusted to show later changes by its times: the
// last change lies further back than the times' granularity and, where a
// server's clock set them, than the clocks may differ.
TEST(DirectoryWatch, TimesSettleAfterTheirGranularity) {
  struct Case {
    long long changed_ns_before_read;  // how long before the read the last change was
    bool whole_seconds;                // times without nanoseconds
    bool local;
    bool settled;
  };
  const Case cases[] = {
      {5'000'000, false, true, false},        // within a clock tick
      {30'000'000, false, true, true},        // a local disk, past a tick
      {30'000'000, false, false, false},      // a server's times: its clock may be off
      {1'100'000'000, false, false, true},
      {1'100'000'000, true, true, false},     // whole seconds may be rounded to two
      {2'100'000'000, true, true, true},
      {2'100'000'000, true, false, false},
      {3'100'000'000, true, false, true},
      {-1'000'000'000, false, true, false},   // a change dated after the read
  };
  const struct timespec read_at = {1'700'000'000, 500'000'000};
  for (const Case& c : cases) {
    long long at = 1'700'000'000LL * 1'000'000'000 + 500'000'000 - c.changed_ns_before_read;
    if (c.whole_seconds) at -= at % 1'000'000'000;
    struct stat st {};
    st.st_mtim.tv_sec = static_cast<time_t>(at / 1'000'000'000);
    st.st_mtim.tv_nsec = static_cast<long>(at % 1'000'000'000);
    st.st_ctim = st.st_mtim;
    EXPECT_EQ(dos::TimesSettled(st, read_at, c.local), c.settled)
        << c.changed_ns_before_read << " ns before, whole seconds " << c.whole_seconds
        << ", local " << c.local;
  }
}

}  // namespace
