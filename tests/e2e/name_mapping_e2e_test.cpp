// NAMEBIND and SHORTMAP as processes on the host: a store made through the
// set-up interface, the programs started at one of its stations with their
// console keys on standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "netware/lan.h"
#include "netware/setup.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

const std::string kNamebindBanner =
    "\nNAMEBIND v1.03\nDovrant!/MHS NetWare Name to MHS Name Mapping Utility\n\n";
const std::string kRebuilt = "Please Wait...\r" + std::string(29, ' ') + "\r";
const std::string kShortmapBanner =
    "\nSHORTMAP v1.01\nDovrant! SMF71 Name Mapping Utility\n"
    "Maps NetWare User Names to SMF71 Short Names\n\n";

class NameMappingProcess : public ::testing::Test {
 protected:
  NameMappingProcess() {
    char templ[] = "/tmp/nmXXXXXX";
    root_ = mkdtemp(templ);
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
    fs::path in = root_ / "stdin", out = root_ / "stdout", err = root_ / "stderr";
    Spit(in, keys);
    pid_t pid = fork();
    if (pid == 0) {
      int i = open(in.c_str(), O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(i, 0);
      dup2(o, 1);
      dup2(e, 2);
      if (chdir(root_.c_str()) != 0) _exit(127);
      std::vector<std::string> argv_s{exe};
      argv_s.insert(argv_s.end(), args.begin(), args.end());
      std::vector<char*> argv, envp;
      for (auto& a : argv_s) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<std::string> env_s = env;
      for (auto& v : env_s) envp.push_back(v.data());
      envp.push_back(nullptr);
      execve(exe, argv.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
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
