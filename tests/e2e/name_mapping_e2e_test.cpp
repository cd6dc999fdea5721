// NAMEBIND and SHORTMAP as processes on the host: a store made through the
// set-up interface, the programs started at one of its stations with their
// console keys on standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "netware/lan.h"
#include "netware/setup.h"
#include "netware/store.h"
#include "process.h"
#include "testing/read_until.h"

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

  // The store made anew at path from the fixture's description and the
  // users U0001... with MHS names M0001..., and the index built by a run
  // of NAMEBIND; the fixture's helpers use it from then on.
  void MakeSite(const std::string& path, int users) {
    store_ = path;
    std::string error;
    auto lan = netware::Lan::Open(store_, true, &error);
    ASSERT_TRUE(lan) << error;
    std::string text = "server FS1\n  volume SYS " + root_.string() +
                       "/sys\n"
                       "  user ADMIN id 1100\n  equals ADMIN SUPERVISOR\n"
                       "  user JSMITH id 1200\n";
    for (int i = 1; i <= users; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "  user U%04d\n  property U%04d MHSNAME value M%04d\n", i, i,
                    i);
      text += line;
    }
    text += "station WS1\n  login FS1 ADMIN\n  drive F: FS1/SYS:\n";
    ASSERT_TRUE(netware::LoadDescription(*lan, text, "lan", root_.string(), &error)) << error;
    lan.reset();
    Result r = Run(NAMEBIND_EXE, AtStation());
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(IndexSize(), users);
  }

  // The properties of the MHSNAME index; -1 when there is no index.
  int IndexSize() {
    std::string error;
    auto lan = netware::Lan::Open(store_, false, &error);
    if (!lan) return -2;
    int count = -1;
    lan->store().Transact(false, [&] {
      netware::Query q = lan->store().Sql(
          "SELECT (SELECT count(*) FROM properties p WHERE p.server = o.server AND "
          "p.object = o.id) FROM objects o WHERE o.server = 'FS1' AND o.name = 'MHSNAME' AND "
          "o.type = 11");
      count = q.Step() ? int(q.Int(0)) : -1;
    });
    return count;
  }

  // NAMEBIND asked whether to delete JSMITH's mapping, waiting for its key
  // on a pipe, its standard error read up to the question.
  struct Asking {
    pid_t pid = -1;
    int keys = -1;
    int err = -1;
    std::string seen;
  };
  Asking AskingNamebind() {
    Asking a;
    int in[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return a;
    int out = open((root_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    a.pid = e2e::detail::Spawn(NAMEBIND_EXE, {"JSMITH", "JSMITH"}, AtStation(), root_, in[0], out,
                               err[1]);
    close(in[0]);
    close(err[1]);
    close(out);
    a.keys = in[1];
    a.err = err[0];
    a.seen = pctest::ReadUntil(a.err, "(Y/N) ", 10000);
    return a;
  }
  // Ends it (SIGKILL unless it is to answer key) and gives its exit code,
  // -1 when it was killed.
  int Finish(Asking& a, const char* key) {
    if (key) {
      if (write(a.keys, key, 1) != 1) return -2;
    } else {
      kill(a.pid, SIGKILL);
    }
    int status = 0;
    waitpid(a.pid, &status, 0);
    a.seen += pctest::ReadUntil(a.err, "\x01", 10000);
    close(a.keys);
    close(a.err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path root_;
  std::string store_;
};

// A tmpfs of its own, mounted in a mount namespace of this test process's
// own, that a test fills to the last byte.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, const char* size) : dir_(dir) {
    fs::create_directories(dir);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // Writes a filler file until the disk is full, then gives back bytes of it.
  void FillLeaving(off_t bytes) {
    std::string filler = (dir_ / "FILLER").string();
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    off_t end = lseek(fd, 0, SEEK_END);
    if (bytes > 0 && ftruncate(fd, end > bytes ? end - bytes : 0) != 0) bytes = 0;
    close(fd);
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string why_;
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

// A NAMEBIND killed while it waits at its question has made the server of
// the MHS files the preferred connection; the station's next program finds
// the connection that was preferred before it, as DOS would after a reboot.
TEST_F(NameMappingProcess, AKilledNamebindLeavesThePreferredConnectionAsItFoundIt) {
  ASSERT_EQ(Station().preferred, 0);
  Asking a = AskingNamebind();
  ASSERT_NE(a.seen.find("(Y/N) "), std::string::npos) << a.seen;
  EXPECT_EQ(Station().preferred, 1);
  EXPECT_EQ(Finish(a, nullptr), -1);
  EXPECT_EQ(Station().preferred, 1) << "nothing has run at the station since";
  Result r = Run(NAMEBIND_EXE, AtStation());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Station().preferred, 0);
}

// The store deleted and made anew from another description while NAMEBIND
// waits at its question: the program does not go on in the deleted file but
// ends through its own error for the call that found it replaced, and the
// layer says what happened; the new store is left as it was made.
TEST_F(NameMappingProcess, ANamebindWhoseStoreIsMadeAnewEndsThroughItsOwnError) {
  Asking a = AskingNamebind();
  ASSERT_NE(a.seen.find("(Y/N) "), std::string::npos) << a.seen;
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(store_ + suffix);
  {
    std::string error;
    auto lan = netware::Lan::Open(store_, true, &error);
    ASSERT_TRUE(lan) << error;
    const std::string text = "server FS1\n  volume SYS " + root_.string() +
                             "/sys\n"
                             "  user ADMIN id 1100\n  equals ADMIN SUPERVISOR\n"
                             "  user JSMITH id 1200\n  property JSMITH MHSNAME value NEWNAME\n"
                             "station WS1\n  login FS1 ADMIN\n  drive F: FS1/SYS:\n";
    ASSERT_TRUE(netware::LoadDescription(*lan, text, "lan", root_.string(), &error)) << error;
  }
  EXPECT_EQ(Finish(a, "y"), 255);
  EXPECT_EQ(a.seen, kNamebindBanner +
                        "\aDo you wish to delete the MHS Name Mapping for NetWare User JSMITH?\n"
                        "(Y/N) Y\nNETSIM " +
                        store_ +
                        ", station WS1: replaced by another file since this program opened it\n");
  EXPECT_EQ(Slurp(root_ / "out.txt"),
            "Error 255 (FFh) creating Bindery Object MHSNAME\nPROCESSING IS TERMINATED.\a\n");
  EXPECT_EQ(MhsName("JSMITH").substr(0, 8), std::string("NEWNAME\0", 8));
  EXPECT_EQ(IndexSize(), -1);
}

// NETSIM naming no store, or NETSIM_STATION no station of it: the program
// ends with its own text, and the layer names the store and the station.
TEST_F(NameMappingProcess, AStoreOrStationThatIsNotThereIsNamed) {
  const std::string none = (root_ / "none.db").string();
  struct Case {
    std::vector<std::string> env;
    std::string line;
  } cases[] = {
      {{"NETSIM=" + none, "NETSIM_STATION=WS1", "MV=F:\\"},
       "NETSIM " + none + ", station WS1: cannot open it: No such file or directory\n"},
      {{"NETSIM=" + store_, "NETSIM_STATION=WS9", "MV=F:\\"},
       "NETSIM " + store_ + ", station WS9: no such station in the store\n"},
  };
  for (const Case& c : cases) {
    Result r = Run(NAMEBIND_EXE, c.env);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line + kNamebindBanner +
                         "DOS Error 15 (Fh) accessing F:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n");
    r = Run(SHORTMAP_EXE, c.env);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, kShortmapBanner + "\n\n\aThis program requires Novell NetWare!\n");
    EXPECT_EQ(r.err, c.line);
  }
  EXPECT_FALSE(fs::exists(none)) << "a program made the store it was pointed at";
}

// NAMEBIND killed by its pid while it rebuilds the MHS-name index: the
// index is the old one or the new one, never empty or half filled. The
// test looks at the index while the program runs and kills it the moment
// the index is other than whole.
TEST_F(NameMappingProcess, ANamebindKilledInItsRebuildLeavesAWholeIndex) {
  const int users = 3000;
  MakeSite((root_ / "big.db").string(), users);
  if (HasFatalFailure()) return;
  pid_t pid = e2e::StartProcess(NAMEBIND_EXE, {}, AtStation(), root_, root_ / "out.txt",
                                root_ / "err.txt");
  ASSERT_GT(pid, 0);
  int status = 0;
  bool killed = false;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    int size = IndexSize();
    if (size != users) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      killed = true;
      break;
    }
  }
  EXPECT_EQ(IndexSize(), users) << (killed ? "killed with the index partial" : "");
  if (!killed) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// The store on a disk that is full: NAMEBIND and SHORTMAP keep their own
// texts and the layer names the store and the host's reason. With room for
// small writes but not for a whole rebuild, the rebuild leaves the old index
// whole (a rebuild written user by user leaves a few users or none).
TEST_F(NameMappingProcess, AStoreOnAFullDiskIsNamedAndKeepsItsIndex) {
  SmallDisk disk(root_ / "disk", "16m");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs in a mount namespace of our own: " << disk.why();
  const int users = 3000;
  MakeSite((root_ / "disk/lan.db").string(), users);
  if (HasFatalFailure()) return;

  disk.FillLeaving(0);
  const std::string full = "NETSIM " + store_ + ", station WS1: ";
  Result r = Run(NAMEBIND_EXE, AtStation());
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, full + "cannot open it: No space left on device\n" + kNamebindBanner +
                       "DOS Error 15 (Fh) accessing F:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n");
  r = Run(SHORTMAP_EXE, AtStation());
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, kShortmapBanner + "\n\n\aThis program requires Novell NetWare!\n");
  EXPECT_EQ(r.err, full + "cannot open it: No space left on device\n");

  disk.FillLeaving(768 * 1024);
  r = Run(NAMEBIND_EXE, AtStation());
  EXPECT_EQ(IndexSize(), users);
  if (r.code != 0) {
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out,
              "Error 255 (FFh) creating Bindery Object MHSNAME\nPROCESSING IS TERMINATED.\a\n");
    EXPECT_EQ(r.err, kNamebindBanner + full + "No space left on device\n");
  }
}

}  // namespace
