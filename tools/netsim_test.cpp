// netsim as a process: loading descriptions, single commands, show, and
// the refusal of a bad description with its line number.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/net_test.h"

namespace {

namespace fs = std::filesystem;

// What one run of netsim left behind: its exit code and the full text of both streams.
struct Result {
  // Stays -1 when the shell did not exit normally, which matches none of the codes 0, 1 and 2 that
  // the tests expect.
  int code = -1;
  std::string out, err;
};

class Netsim : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string, and
    // dir_ takes it only after the call.
    std::string tmpl = (fs::temp_directory_path() / "netsim-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // With an error code passed in, a failed removal neither throws nor fails the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // a following Run starts netsim.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }

  // Runs netsim with the words (each quoted for the shell), after the
  // environment settings given.
  Result Run(const std::vector<std::string>& words, const std::string& env = "") {
    // The cd makes lan.db, the descriptions and the output files relative to the test's own
    // directory, so messages name them without a path. Run({"show"}, "NETSIM_WAIT=0.3") becomes:
    // cd '<dir_>' && NETSIM_WAIT=0.3 '<NETSIM_BIN>' --store lan.db 'show', plus the redirections.
    // The setting holds for that one process. A word must not contain a single quote, which would
    // end its quoting.
    std::string command =
        std::string("cd '") + dir_ + "' && " + env + " '" + NETSIM_BIN + "' --store lan.db";
    for (const std::string& w : words) command += " '" + w + "'";
    // Each run truncates both files, so a Result never carries text from the run before.
    command += " >out.txt 2>err.txt";
    Result r;
    int status = std::system(command.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Read("out.txt");
    r.err = Read("err.txt");
    return r;
  }

  // A file that cannot be opened reads as an empty string.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

TEST_F(Netsim, LoadsTheSampleLanAndShowsIt) {
  // The sample is loaded from a copy because its volume directories are made below the test
  // directory, as the SYS line expected below shows.
  fs::copy_file(fs::path(EXAMPLES_DIR) / "lan.net", fs::path(dir_) / "lan.net");
  Result load = Run({"load", "lan.net"});
  ASSERT_EQ(load.code, 0) << load.err;
  EXPECT_EQ(load.out + load.err, "");
  Result show = Run({"show"});
  ASSERT_EQ(show.code, 0) << show.err;
  // Each line is looked for on its own, so neither the order nor additional lines matter here. The
  // closing newline pins the end of a line: a further word after "security 31" would fail.
  for (const std::string& line : std::vector<std::string>{
           "server FS1 connections 250 version 3.11\n",
           "  volume SYS " + dir_ + "/fs1/sys\n",
           "  user PAYROLL id 00001A2B security 31\n",
           "    property IDENTIFICATION item security 31 value \"Payroll Clerk\"\n",
           "    property SECURITY_EQUALS set security 32 members EVERYONE SUPERVISOR\n",
           "  trustee SYS:PUBLIC EVERYONE 45\n",
           "server FS2 connections 1000 version 3.11\n",
           "station WS1 shell on\n",
           "  login FS2 CLERK2 connection 300 slot 2\n",
           "  drive F: FS1/SYS:\n",
           "station LAPTOP shell off\n",
       }) {
    EXPECT_NE(show.out.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(fs::is_directory(fs::path(dir_) / "fs1/sys/PUBLIC"));
  // Loading again changes nothing.
  ASSERT_EQ(Run({"load", "lan.net"}).code, 0);
  // Comparing the whole listing would reveal a user, trustee or login entered twice by the second
  // load.
  EXPECT_EQ(Run({"show"}).out, show.out);
}

TEST_F(Netsim, SingleCommandsBuildTheSameThings) {
  // The single commands need a store that exists, and loading an empty description makes one with
  // nothing in it.
  Write("empty.net", "");
  ASSERT_EQ(Run({"load", "empty.net"}).code, 0);
  ASSERT_EQ(Run({"server", "fs9", "connections", "20", "volume", "SYS", "sys"}).code, 0);
  // The ID is read as hexadecimal: 10 is listed as 00000010, where a decimal ten would be
  // 0000000A.
  ASSERT_EQ(Run({"server", "FS9", "user", "bob", "id", "10", "identification", "Bob B"}).code, 0);
  ASSERT_EQ(Run({"server", "FS9", "property", "BOB", "MHSNAME", "value", "BOBBY"}).code, 0);
  ASSERT_EQ(Run({"server", "FS9", "trustee", "SYS:MAIL/10", "BOB", "DF"}).code, 0);
  ASSERT_EQ(Run({"server", "FS9", "mask", "SYS:MAIL/10", "0E"}).code, 0);
  ASSERT_EQ(Run({"station", "pc1", "shell", "off"}).code, 0);
  // The time holds a blank and reaches netsim as one word thanks to the quoting in Run. The login
  // comes before the drive, since a drive to a server the station is not attached to is refused.
  ASSERT_EQ(Run({"station", "PC1", "login", "FS9", "BOB", "time", "1994-06-15 08:00:00"}).code, 0);
  ASSERT_EQ(Run({"station", "PC1", "drive", "m:", "FS9/SYS:MAIL"}).code, 0);
  Result show = Run({"show"});
  // The whole listing is compared, so order and defaults count too. Objects come by ascending ID
  // and properties by name. SUPERVISOR, the server object, EVERYONE and GUEST appear without a
  // command of their own, and BOB joins EVERYONE on being made. Names typed in lower case come out
  // in capitals.
  EXPECT_EQ(show.out,
            "server FS9 connections 20 version 3.11\n"
            "  volume SYS " +
                dir_ +
                "/sys\n"
                "  user SUPERVISOR id 00000001 security 31\n"
                "    property GROUPS_I'M_IN set security 31 members EVERYONE\n"
                "    property SECURITY_EQUALS set security 32 members EVERYONE\n"
                "  user BOB id 00000010 security 31\n"
                "    property GROUPS_I'M_IN set security 31 members EVERYONE\n"
                "    property IDENTIFICATION item security 31 value \"Bob B\"\n"
                "    property MHSNAME item security 31 value \"BOBBY\"\n"
                "    property SECURITY_EQUALS set security 32 members EVERYONE\n"
                "  server FS9 id 00000100 security 40\n"
                "  group EVERYONE id 00000101 security 31\n"
                "    property GROUP_MEMBERS set security 31 members SUPERVISOR GUEST BOB\n"
                "  user GUEST id 00000102 security 31\n"
                "    property GROUPS_I'M_IN set security 31 members EVERYONE\n"
                "    property SECURITY_EQUALS set security 32 members EVERYONE\n"
                "  trustee SYS:MAIL\\10 BOB DF\n"
                "  mask SYS:MAIL\\10 0E\n"
                "station PC1 shell off\n"
                "  login FS9 BOB connection 1 slot 1 primary\n"
                "  drive M: FS9/SYS:MAIL\n");
  EXPECT_TRUE(fs::is_directory(fs::path(dir_) / "sys/MAIL/10"));
  // Code 1 is for a known command that cannot be carried out, code 2 for words that form no
  // command and bring up the usage.
  Result bad = Run({"server", "FS9", "user"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "netsim: missing user name\n");
  Result orphan = Run({"user", "BOB"});
  EXPECT_EQ(orphan.code, 2);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(orphan.err.rfind("usage: netsim", 0), 0u) << orphan.err;
}

TEST_F(Netsim, SaysWhichStoreIsBusyAndStillShowsIt) {
  Write("fs9.net", "server FS9\n");
  ASSERT_EQ(Run({"load", "fs9.net"}).code, 0);
  ASSERT_EQ(Run({"server", "FS9", "user", "BOB"}).code, 0);
  // Taken before the store is held, as the measure for the listing at the end.
  Result before = Run({"show"});
  pctest::StoreHolder holder(dir_ + "/lan.db");
  ASSERT_TRUE(holder.holding());
  const std::string busy = "lan.db: busy: another process holds it (waited 0.3 s)\n";
  Result add = Run({"server", "FS9", "user", "ANN"}, "NETSIM_WAIT=0.3");
  EXPECT_EQ(add.code, 1);
  EXPECT_EQ(add.err, "netsim: " + busy);
  Write("more.net", "server FS9\n  user ANN\n");
  Result load = Run({"load", "more.net"}, "NETSIM_WAIT=0.3");
  EXPECT_EQ(load.code, 1);
  EXPECT_EQ(load.err, "netsim: more.net:1: " + busy);
  Result show = Run({"show"}, "NETSIM_WAIT=0.3");
  EXPECT_EQ(show.code, 0) << show.err;
  // Equal listings show that neither attempt to add ANN got through and that show works while the
  // store is held.
  EXPECT_EQ(show.out, before.out);
}

TEST_F(Netsim, RefusesABadDescriptionWithItsLineNumber) {
  struct Case {
    const char* lines;
    const char* message;
  } cases[] = {
      {"user BOB\n", "bad.net:1: user outside a server block\n"},
      {"server FS1\n\n  usr BOB\n", "bad.net:3: unknown statement usr\n"},
      {"server FS1\n  user BOB id XYZ\n", "bad.net:2: bad object ID XYZ\n"},
      {"server FS1\n  member STAFF BOB\n", "bad.net:2: no such group STAFF\n"},
      {"server FS1\n  user BOB identification \"open\n", "bad.net:2: unterminated quoted text\n"},
      {"server FS1\n  volume SYS sys\n  trustee MAIL BOB DF\n",
       "bad.net:3: bad volume path MAIL\n"},
      {"station WS1\n  login FS7 BOB\n", "bad.net:2: no such server FS7\n"},
      {"server FS1\nstation WS1\n  login FS1 NOBODY\n", "bad.net:3: no such user NOBODY\n"},
      {"server FS1\nstation WS1\n  drive F: FS1/SYS:\n",
       "bad.net:3: station WS1 is not attached to FS1\n"},
      {"station WS1 shell maybe\n", "bad.net:1: shell is on or off, not maybe\n"},
      {"server FS1\n  user BOB extra\n", "bad.net:2: unexpected extra\n"},
  };
  for (const Case& c : cases) {
    // Every case starts without a store, so a server or user from an earlier case cannot alter the
    // message. Removing a file that is not there is no error.
    fs::remove(fs::path(dir_) / "lan.db");
    Write("bad.net", c.lines);
    Result r = Run({"load", "bad.net"});
    EXPECT_EQ(r.code, 1) << c.lines;
    EXPECT_EQ(r.err, std::string("netsim: ") + c.message) << c.lines;
  }
  Result missing = Run({"load", "nothere.net"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "netsim: cannot read nothere.net\n");
  EXPECT_EQ(Run({}).code, 2);
}

// --help gives the usage, the commands, the options and every statement of
// a description on the standard output, and touches no store.
TEST_F(Netsim, HelpListsTheCommandsOptionsAndStatements) {
  Result help = Run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: netsim [--store FILE] load DESCRIPTION...\n", 0), 0u);
  // The newline and indent tie a text to the start of a line: two blanks for commands and outer
  // statements, four for statements inside a block. The server and station commands and the
  // statements of the same name are told apart by what follows NAME.
  for (const char* text :
       {"\n  load DESCRIPTION...", "\n  show ", "\n  server NAME ...", "\n  station NAME ...",
        "--store FILE", "--help", "NETSIM_WAIT", "\n  server NAME [connections N] [version X.Y]\n",
        "\n    volume ", "\n    user ", "\n    group ", "\n    member ", "\n    equals ",
        "\n    object ", "\n    property ", "\n    trustee ", "\n    mask ",
        "\n  station NAME [shell on|off]\n", "\n    login ", "\n    logout ", "\n    drive ",
        "\n    preferred "}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(Run({"-h"}).out, help.out);
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "lan.db"));
}

// Only load makes a store: show and single commands refuse a store that
// does not exist instead of leaving an empty one behind.
TEST_F(Netsim, OnlyLoadMakesAStore) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"show"}, {"station", "WS1", "shell", "on"}, {"server", "FS1"}}) {
    Result r = Run(words);
    EXPECT_EQ(r.code, 1) << words[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "netsim: lan.db: no such store (netsim load makes one)\n");
    // Checked after each command, so the one that left a store behind is named.
    EXPECT_FALSE(fs::exists(fs::path(dir_) / "lan.db")) << words[0];
  }
  // Once load has made the store, show succeeds, so the refusals above came from its absence
  // alone.
  Write("lan.net", "server FS1\n");
  EXPECT_EQ(Run({"load", "lan.net"}).code, 0);
  EXPECT_EQ(Run({"show"}).code, 0);
}

}  // namespace
