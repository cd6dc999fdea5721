// LOCALPO on a machine without the NetWare shell: the root question, the
// tree with its flag files, the host record, the lock file and MV in the
// parent's environment.
#include "localpo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory_record.h"
#include "testing/test_machine.h"
#include "tests/localpo_texts.h"
#include "tests/shell_arena.h"

namespace directory_setup {
namespace {

using testing::ShellArena;

using testing::kAskHost;
using testing::kAskRoot;
using testing::kBanner;

std::string Created(const std::string& root) {
  return "Directory Created:  " + root + "MHS\n" + "Directory Created:  " + root + "MHS\\MAIL\n" +
         "Directory Created:  " + root + "MHS\\MAIL\\PUBLIC\n" + "Directory Created:  " + root +
         "MHS\\MAIL\\USERS\n";
}

std::string SetMv(const std::string& root) {
  return "\nPlease set the following DOS environmental variable:\n   SET MV=" + root + "\n\n";
}

std::string HostQuestion(const std::string& name) {
  return "\nMHS Host Name is " + name + "\n\nDo you wish to change the MHS Host Name?  (Y/N) ";
}

// The first record as LOCALPO writes it into a new file.
std::string HostRecord(const std::string& name) {
  mhs::NetDirHostRecord record;
  record.SetHost(name);
  return std::string(reinterpret_cast<const char*>(record.record().data()), mhs::kRecordSize);
}

std::string Bytes(const mhs::DirectoryRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.data()), mhs::kRecordSize);
}

class LocalpoTest : public ::testing::Test {
 protected:
  pctest::RunResult Run() { return m_.Run(LocalMhsSetupMain, {"LOCALPO"}); }
  std::string NetDir() { return m_.ReadFile("C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB"); }
  pctest::TestMachine m_;
};

TEST_F(LocalpoTest, NewTreeFromTypedRoot) {
  dos::u16 env = ShellArena::Build(m_, {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"});
  m_.SetKeys("c:\\\rhub1\r");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            kBanner + kAskRoot + "c:\\\n" + Created("C:\\") + kAskHost + "hub1\n" + SetMv("C:\\"));
  EXPECT_EQ(r.err, "");

  EXPECT_EQ(NetDir(), HostRecord("HUB1"));
  EXPECT_EQ(NetDir().substr(2, 5), std::string("HUB1\0", 5));
  EXPECT_EQ(NetDir()[117], 'F');
  EXPECT_EQ(NetDir().substr(118, 5), std::string("HUB1\0", 5));
  EXPECT_EQ(m_.ReadFile("C:\\MHS\\MAIL\\PUBLIC\\MHS.LCK"), "12345678901234567890");
  for (const char* dir :
       {"C:\\MHS", "C:\\MHS\\MAIL", "C:\\MHS\\MAIL\\PUBLIC", "C:\\MHS\\MAIL\\USERS"}) {
    SCOPED_TRACE(dir);
    std::string flag = std::string(dir) + "\\MHS.FLG";
    dos::u16 attributes = 0;
    ASSERT_EQ(m_.dos().GetAttributes(flag.c_str(), &attributes), dos::kOk);
    EXPECT_EQ(attributes & dos::kAttrReadOnly, dos::kAttrReadOnly);
    EXPECT_EQ(m_.ReadFile(flag), "");
  }
  EXPECT_EQ(ShellArena::Entries(m_, env),
            (std::vector<std::string>{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "MV=C:\\"}));
}

TEST_F(LocalpoTest, RunAgainOnCompleteTree) {
  m_.SetKeys("c:\\\rhub1\r");
  ASSERT_EQ(Run().code, 0);
  // The file also holds records behind the first one, and bytes of the
  // first that LOCALPO does not write.
  std::string first = NetDir();
  first[0] = 1;
  first[50] = 'O';
  mhs::DirectoryRecord user = mhs::DirectoryRecord::User("JSMITH", "John Smith", "PW");
  m_.WriteFile("C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB", first + Bytes(user));
  m_.WriteFile("C:\\MHS\\MAIL\\PUBLIC\\MHS.LCK", std::string(30, 'L'));
  m_.SetEnv("MV", "c:\\");

  // "No": nothing written to NETDIR.TAB, the lock file is done already.
  m_.SetKeys("n");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 254);
  EXPECT_EQ(r.out, kBanner + HostQuestion("HUB1"));
  EXPECT_EQ(r.err, "N\n");
  EXPECT_EQ(NetDir(), first + Bytes(user));
  EXPECT_EQ(m_.ReadFile("C:\\MHS\\MAIL\\PUBLIC\\MHS.LCK"),
            "12345678901234567890" + std::string(10, 'L'));

  // Any key but Y is a no; an extended key's second code goes with it.
  for (const std::string& keys : {std::string("\r"), std::string("\0;", 2), std::string()}) {
    m_.SetKeys(keys);
    r = Run();
    EXPECT_EQ(r.code, 254);
    EXPECT_EQ(r.err, "N\n");
  }

  // "Yes": the new name replaces the old in its two places, the rest stays.
  m_.SetKeys("yhub2\r");
  r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kBanner + HostQuestion("HUB1") + kAskHost + "hub2\n" + SetMv("C:\\"));
  EXPECT_EQ(r.err, "Y\n");
  std::string expected = first;
  expected.replace(2, 5, std::string("HUB2\0", 5));
  expected.replace(118, 5, std::string("HUB2\0", 5));
  EXPECT_EQ(NetDir(), expected + Bytes(user));
}

// A shorter name replaces a longer one: only the name and its NUL are
// written, in both places; the bytes behind them stay as they were.
TEST_F(LocalpoTest, ShorterHostNameKeepsTheBytesBehindIt) {
  std::string first(128, '\0');
  first.replace(2, 9, std::string("LONGHOST\0", 9));
  first[117] = 'F';
  first.replace(118, 10, std::string("LONGHOST\0Q", 10));
  m_.WriteFile("C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB", first);
  m_.SetEnv("MV", "C:\\");
  m_.SetKeys("yhub\r");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  std::string expected = first;
  expected.replace(2, 4, std::string("HUB\0", 4));
  expected.replace(118, 4, std::string("HUB\0", 4));
  EXPECT_EQ(NetDir(), expected);
  EXPECT_EQ(NetDir().substr(2, 9), std::string("HUB\0HOST\0", 9));
}

// A foreign first record whose name runs on past its field shows no more
// than the field holds.
TEST_F(LocalpoTest, StoredHostNameIsShownWithinItsField) {
  std::string first(128, '\0');
  first.replace(2, 40, std::string(40, 'A'));
  m_.WriteFile("C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB", first);
  m_.SetEnv("MV", "C:\\");
  m_.SetKeys("n");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 254);
  EXPECT_EQ(r.out.substr(r.out.find("\nMHS")), HostQuestion("AAAAAAAA"));
  EXPECT_EQ(NetDir(), first);
}

TEST_F(LocalpoTest, HostNameAnswers) {
  struct Case {
    const char* what;
    std::string keys;
    std::string echo;    // what the answers show, refusals included
    std::string stored;  // the accepted name
  };
  const std::string refused_empty = "No host name specified!\n\a" + kAskHost;
  const std::string refused_long = "Host name cannot exceed 8 characters.\n\a" + kAskHost;
  const Case cases[] = {
      {"eight characters", "abcdefgh\r", "abcdefgh\n", "ABCDEFGH"},
      {"nine refused, then eight", "abcdefghi\rabcdefgh\r",
       "abcdefghi\n" + refused_long + "abcdefgh\n", "ABCDEFGH"},
      {"empty refused", "\rhub\r", "\n" + refused_empty + "hub\n", "HUB"},
      {"a tab ends the name", "hub\t123456789\r", "hub123456789\n", "HUB"},
      {"a byte from 80h up ends it", "hu\x82xyz\r", "huxyz\n", "HU"},
      {"a control byte first leaves nothing", "\x01hub\rok\r", "hub\n" + refused_empty + "ok\n",
       "OK"},
      {"backspace edits", "hubx\b1\r", "hubx\b \b1\n", "HUB1"},
      {"a line longer than any buffer", std::string(300, 'a') + "\rz\r",
       std::string(80, 'a') + "\n" + refused_long + "z\n", "Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pctest::TestMachine m;
    m.SetEnv("MV", "C:\\");
    m.SetKeys(c.keys);
    pctest::RunResult r = m.Run(LocalMhsSetupMain, {"LOCALPO"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, kBanner + Created("C:\\") + kAskHost + c.echo + SetMv("C:\\"));
    EXPECT_EQ(m.ReadFile("C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB"), HostRecord(c.stored));
  }
}

// Without a name to come the question is not asked for ever.
TEST_F(LocalpoTest, EndOfInputAtHostNameEndsRun) {
  m_.SetEnv("MV", "C:\\");
  m_.SetKeys("");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, kBanner + Created("C:\\") + kAskHost + "No host name specified!\n\a");
  EXPECT_EQ(NetDir(), "");
}

TEST_F(LocalpoTest, RootQuestionAsksAgainUntilUsable) {
  m_.MakeDir("C:\\DATA");
  // No drive letter; a drive that is not there; a directory two levels
  // down; then a directory that is made.
  m_.SetKeys("mail\rq:\\x\rc:\\a\\b\rc:\\data\\post\rhub\r");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kBanner + kAskRoot + "mail\n" + "\nPath must include drive letter.\a\n" +
                       kAskRoot + "q:\\x\n" + "\nInvalid Path:  Q:\\X\a\n" + kAskRoot +
                       "c:\\a\\b\n" + "\nInvalid Path:  C:\\A\\B\a\n" + kAskRoot +
                       "c:\\data\\post\n" + Created("C:\\DATA\\POST\\") + kAskHost + "hub\n" +
                       SetMv("C:\\DATA\\POST\\"));
  EXPECT_FALSE(m_.Exists("C:\\A"));
  // The root stays the current directory of its drive.
  char current[64] = {};
  ASSERT_EQ(m_.dos().GetCurDir(3, current), dos::kOk);
  EXPECT_STREQ(current, "DATA\\POST");
  EXPECT_EQ(m_.ReadFile("C:\\DATA\\POST\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB"), HostRecord("HUB"));
}

TEST_F(LocalpoTest, EscAtRootQuestionAborts) {
  for (const std::string& keys : {std::string("c:\\x\x1b"), std::string("c:")}) {
    m_.SetKeys(keys);  // Esc, or the input ends
    pctest::RunResult r = Run();
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out.substr(kBanner.size() + kAskRoot.size()),
              keys.substr(0, keys.find('\x1b')) + "\nNo directory specified, program aborted.\n");
    EXPECT_FALSE(m_.Exists("C:\\MHS"));
  }
}

// A root relative to its drive's current directory is taken where it was
// found, not again below itself.
TEST_F(LocalpoTest, DriveRelativeRootBecomesAbsolute) {
  m_.MakeDir("C:\\WORK\\SUB");
  ASSERT_EQ(m_.dos().ChDir("C:\\WORK"), dos::kOk);
  m_.SetKeys("c:sub\rhub\r");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kBanner + kAskRoot + "c:sub\n" + Created("C:\\WORK\\SUB\\") + kAskHost +
                       "hub\n" + SetMv("C:\\WORK\\SUB\\"));
  EXPECT_EQ(m_.ReadFile("C:\\WORK\\SUB\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB"), HostRecord("HUB"));
}

TEST_F(LocalpoTest, MvIsTakenWithoutQuestionOrTests) {
  dos::u16 env = ShellArena::Build(m_, {"COMSPEC=C:\\COMMAND.COM", "MV=C:\\OLD\\"});
  m_.MakeDir("C:\\POST");
  m_.SetEnv("MV", "c:/post");
  m_.SetKeys("hub\r");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kBanner + Created("C:\\POST\\") + kAskHost + "hub\n" + SetMv("C:\\POST\\"));
  EXPECT_EQ(ShellArena::Entries(m_, env),
            (std::vector<std::string>{"COMSPEC=C:\\COMMAND.COM", "MV=C:\\POST\\"}));
}

// MV set to nothing is no root: DOS has no empty variable, so the root is
// asked for, and no tree is made at \MHS of the current drive.
TEST_F(LocalpoTest, EmptyMvAsksForTheRoot) {
  m_.MakeDir("C:\\POST");
  m_.SetEnv("MV", "");
  m_.SetKeys("c:\\post\rhub\r");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kBanner + kAskRoot + "c:\\post\n" + Created("C:\\POST\\") + kAskHost + "hub\n" +
                       SetMv("C:\\POST\\"));
  EXPECT_FALSE(m_.Exists("C:\\MHS"));
}

TEST_F(LocalpoTest, FilesThatCannotBeOpenedEndTheRun) {
  struct Case {
    const char* what;
    void (*arrange)(pctest::TestMachine&);
    std::string mv;
    std::string out;
  };
  const Case cases[] = {
      {"path not found", [](pctest::TestMachine&) {}, "C:\\NOPE\\DEEP",
       "DOS Error 3 (3h) accessing C:\\NOPE\\DEEP\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n\a"
       "INVALID PATH\n"},
      {"NETDIR.TAB is a directory",
       [](pctest::TestMachine& m) { m.MakeDir("C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB"); }, "C:\\",
       "DOS Error 5 (5h) accessing C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n\a"},
      {"MHS.LCK cannot be created",
       [](pctest::TestMachine& m) {
         m.MakeDir("C:\\MHS\\MAIL\\PUBLIC");
         ASSERT_EQ(symlink("/nonexistent/dir/lock",
                           m.HostPath("C:\\MHS\\MAIL\\PUBLIC").append("/MHS.LCK").c_str()),
                   0);
       },
       "C:\\", "DOS Error 5 (5h) creating C:\\MHS\\MAIL\\PUBLIC\\MHS.LCK.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pctest::TestMachine m;
    c.arrange(m);
    m.SetEnv("MV", c.mv);
    m.SetKeys("hub\r");
    pctest::RunResult r = m.Run(LocalMhsSetupMain, {"LOCALPO"});
    EXPECT_EQ(r.code, 255);
    ASSERT_GE(r.out.size(), c.out.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.out.size()), c.out);
    EXPECT_EQ(r.out.find(kAskHost), std::string::npos);
  }
}

// NETDIR.TAB is held deny-write while LOCALPO works on it: another
// program that has it open for writing keeps LOCALPO out.
TEST_F(LocalpoTest, NetDirOpenForWritingElsewhereIsRefused) {
  m_.SetEnv("MV", "C:\\");
  m_.WriteFile("C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB", HostRecord("OLD"));
  pctest::TestMachine other(pctest::TestMachine::SameDisk(m_));
  dos::u16 handle = 0;
  ASSERT_EQ(other.dos().Open("C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB",
                             dos::kOpenReadWrite | dos::kShareDenyNone, &handle),
            dos::kOk);
  m_.SetKeys("yhub\r");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.out.find("DOS Error 32 (20h) accessing C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n\a"),
            std::string::npos);
  other.dos().Close(handle);
  EXPECT_EQ(NetDir(), HostRecord("OLD"));
}

}  // namespace
}  // namespace directory_setup
