// Whole runs of MAILPEEK on a machine without the NetWare shell: the MHS
// tree on drive C:, the inbox and mailbox index tests, the paths that
// DVMBOX, MAIL and MV give, the command line and every failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mailpeek.h"
#include "testing/test_machine.h"
#include "tests/peek_fixture.h"

namespace new_mail_check {
namespace {

using namespace testing;

const char kNetDir[] = "C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB";
const char kInbox[] = "C:\\MHS\\MAIL\\USERS\\CLERK1\\POSTMAST\\";
const char kLocalIndex[] = "C:\\POSTMAST\\CLERK1\\MAIL.DAT";

class MailpeekRunTest : public ::testing::Test {
 protected:
  MailpeekRunTest() {
    m.WriteFile(kNetDir, std::string(128, '\0'));
    m.MakeDir(kInbox);
    m.SetEnv("MV", "C:\\");
    m.SetEnv("USR", "CLERK1");
  }
  pctest::RunResult Run(const std::vector<std::string>& args = {}) {
    std::vector<std::string> all{"MAILPEEK"};
    all.insert(all.end(), args.begin(), args.end());
    return m.Run(CheckNewMailMain, all);
  }
  pctest::TestMachine m;
};

TEST_F(MailpeekRunTest, InboxFilesDecideOnTheirFirstThousandBytes) {
  const std::string error_report = "Sender: -MaiSer-\r\nError-report: ";
  std::string straddling = "SM" + std::string(985, 'x') + "Subject: Message Read\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  const std::vector<Case> cases = {
      {"PLAIN", Message("Subject: Lunch"), 1},
      {"BINARY", std::string("\x03\x0A", 2) + "whatever", 1},
      {"READ", Message("subject: message read"), 0},
      {"DELIVERD", Message("Subject: Communication delivered"), 0},
      {"REPORT0", Message(error_report + "0 delivered"), 0},
      {"REPORT12", Message(error_report + "12 no such user"), 1},
      {"NOREPORT", Message("Sender: -MaiSer-"), 1},
      {"OTHER", "From: someone\r\nSubject: Lunch\r\n", 0},
      {"ONEBYTE", "S", 0},
      {"EMPTY", "", 0},
      // The phrase begins inside the first 1000 bytes but ends behind them.
      {"STRADDLE", straddling, 1},
      // A report cut off right behind the phrase is no report of success.
      {"CUTOFF", "SM" + std::string(984, 'x') + error_report, 1},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(m.HostPath(kInbox));
    m.WriteFile(std::string(kInbox) + c.name, c.bytes);
    pctest::RunResult r = Run({"/Q"});
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

TEST_F(MailpeekRunTest, FilesWithAnExtensionAndHiddenFilesAreNotRead) {
  m.WriteFile(std::string(kInbox) + "MSG.TXT", Message("Subject: Lunch"));
  m.WriteFile(std::string(kInbox) + "HIDDEN", Message("Subject: Lunch"));
  ASSERT_EQ(m.dos().SetAttributes((std::string(kInbox) + "HIDDEN").c_str(), dos::kAttrHidden),
            dos::kOk);
  EXPECT_EQ(Run({"/Q"}).code, 0);
}

TEST_F(MailpeekRunTest, OnlyTheLastTwentyIndexWindowsAreRead) {
  struct Case {
    std::string bytes;
    int code;
  };
  const std::vector<Case> cases = {
      {Records(30, {5}), 0},
      {Records(30, {30}), 1},
      {Records(30, {11}), 1},
      {Records(30, {10}), 0},
      {Records(1, {1}).substr(0, 1095), 0},
      // Windows are counted back from the end: a tail of 100 bytes moves them.
      {Records(2, {1}) + std::string(100, 'x'), 0},
      {Records(2, {2}) + std::string(100, 'x'), 0},
      {std::string(100, 'x') + Records(2, {2}), 1},
      {"", 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    m.WriteFile(kLocalIndex, cases[i].bytes);
    EXPECT_EQ(Run({"/Q"}).code, cases[i].code) << "case " << i;
  }
}

TEST_F(MailpeekRunTest, TheMailboxIndexLiesWhereDvmboxMailAndMvSayAndNowhereElse) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string index;
  };
  const std::vector<Case> cases = {
      {{{"MV", "C:\\"}}, kLocalIndex},
      {{{"MV", "C:\\"}, {"DVMBOX", "ALT"}}, "C:\\MHS\\MAIL\\USERS\\CLERK1\\DVMBOX\\MAIL.DAT"},
      {{{"MV", "C:\\"}, {"DVMBOX", "Alternate"}}, "C:\\MHS\\MAIL\\USERS\\CLERK1\\DVMBOX\\MAIL.DAT"},
      {{{"MV", "C:\\"}, {"DVMBOX", "C:\\BOXES"}}, "C:\\BOXES\\CLERK1\\MAIL.DAT"},
      {{{"MV", "C:\\"}, {"DVMBOX", ""}}, kLocalIndex},
      // MAIL wins over MV, which is not read at all.
      {{{"MAIL", "C:\\MHS\\MAIL"}, {"MV", "C:\\NOWHERE"}},
       "C:\\MHS\\MAIL\\POSTMAST\\CLERK1\\MAIL.DAT"},
  };
  const std::vector<std::string> places = {
      kLocalIndex, "C:\\MHS\\MAIL\\USERS\\CLERK1\\DVMBOX\\MAIL.DAT", "C:\\BOXES\\CLERK1\\MAIL.DAT",
      "C:\\MHS\\MAIL\\POSTMAST\\CLERK1\\MAIL.DAT"};
  m.MakeDir("C:\\BOXES");
  for (const Case& c : cases) {
    m.UnsetEnv("MV");
    m.UnsetEnv("MAIL");
    m.UnsetEnv("DVMBOX");
    for (const auto& [name, value] : c.env) m.SetEnv(name, value);
    for (const std::string& place : places) {
      m.WriteFile(place, Records(2, place == c.index ? std::vector<int>{2} : std::vector<int>{}));
    }
    EXPECT_EQ(Run({"/Q"}).code, 1) << c.index;
  }
  // The probe file in the DVMBOX directory is gone again.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(m.HostPath("C:\\BOXES"))) {
    left.push_back(e.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{"CLERK1"});

  // Trailing backslashes of MAIL leave one on the mail directory.
  m.UnsetEnv("DVMBOX");
  m.SetEnv("MAIL", "C:\\MHS\\MAIL\\\\\\");
  m.WriteFile(std::string(kInbox) + "MSG1", Message("Subject: Lunch"));
  EXPECT_EQ(Run({"/Q"}).code, 1);
}

TEST_F(MailpeekRunTest, PrintsTheVerdictAfterTheBannerAndEndsWithItsCode) {
  pctest::RunResult none = Run();
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, kSaysNoNewMail);
  EXPECT_EQ(none.err, "");
  m.WriteFile(std::string(kInbox) + "MSG1", Message("Subject: Lunch"));
  pctest::RunResult some = Run();
  EXPECT_EQ(some.code, 1);
  EXPECT_EQ(some.out, kSaysNewMail);
  pctest::RunResult quiet = Run({"/q"});
  EXPECT_EQ(quiet.code, 1);
  EXPECT_EQ(quiet.out, "");
}

TEST_F(MailpeekRunTest, CommandLineOptions) {
  m.MakeDir("C:\\MHS\\MAIL\\USERS\\CLERK2\\POSTMAST");
  m.WriteFile("C:\\MHS\\MAIL\\USERS\\CLERK2\\POSTMAST\\MSG1", Message("Subject: Hi"));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"/q/uCLERK2"}, 1, ""},
      {{"/U=CLERK2", "/Q"}, 1, ""},
      {{"/Uclerk1", "/uCLERK2"}, 1, kSaysNewMail},  // the later /U wins
      {{"/U=", "/Q"}, 0, ""},                       // empty: USR (CLERK1)
      {{"/UCLERK2/Q"}, 0, kSaysNoNewMail},          // the name is CLERK2/Q
      {{"//Q", "words", "/X"}, 0, ""},
      {{"/N/Q", "/UCLERK2"}, 1, ""},
  };
  for (const Case& c : cases) {
    pctest::RunResult r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

TEST_F(MailpeekRunTest, TheUserComesFromUsrThenTheMachineName) {
  m.MakeDir("C:\\MHS\\MAIL\\USERS\\LONGUSER\\POSTMAST");
  m.WriteFile("C:\\MHS\\MAIL\\USERS\\LONGUSER\\POSTMAST\\MSG1", Message("Subject: Hi"));
  m.SetEnv("USR", "LONGUSERNAME");  // its first 8 characters
  EXPECT_EQ(Run({"/Q"}).code, 1);
  m.MakeDir("C:\\MHS\\MAIL\\USERS\\STATION1\\POSTMAST");
  m.WriteFile("C:\\MHS\\MAIL\\USERS\\STATION1\\POSTMAST\\MSG1", Message("Subject: Hi"));
  m.UnsetEnv("USR");
  EXPECT_EQ(Run({"/Q"}).code, 1);

  m.dos().SetMachineName("");
  pctest::RunResult r = Run({"/Q"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "Who Are You?  Please set the USR environmental variable!\r\n\a");
}

TEST_F(MailpeekRunTest, UserNamesThatWouldClimbOutOfTheMailboxesFindNothing) {
  // A new index record in C:\MAIL.DAT and a message right in USERS\.
  m.WriteFile("C:\\MAIL.DAT", Records(1, {1}));
  m.WriteFile("C:\\MHS\\MAIL\\POSTMAST\\MSG1", Message("Subject: Hi"));
  for (const char* user : {"/U..", "/U..\\..", "/U.", "/UX\\..\\.."}) {
    EXPECT_EQ(Run({"/Q", user}).code, 0) << user;
  }
}

TEST_F(MailpeekRunTest, Failures) {
  // No MHS location.
  m.UnsetEnv("MV");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out,
            "Dovrant!/MHS cannot locate MHS.\r\nPlease SET the MV environmental variable.\r\n\a");
  EXPECT_EQ(Run({"/Q"}).out, "");

  // No MHS directory file.
  m.SetEnv("MV", "C:\\ELSEWHERE");
  r = Run();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, kBanner + kProgress + kBlank +
                       "Cannot Access MHS Directory:  C:\\ELSEWHERE\\MHS\\MAIL\\");
  EXPECT_EQ(Run({"/Q"}).out, "");

  // A DVMBOX directory in which nothing can be made, even under /Q.
  m.SetEnv("MV", "C:\\");
  m.SetEnv("DVMBOX", "AL");
  r = Run({"/Q"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "Invalid mailbox path:  DVMBOX=AL\\");
  m.SetEnv("DVMBOX", "C:\\NO$BOX");
  EXPECT_EQ(Run().out, "Invalid mailbox path:  DVMBOX=C:\\NO");
  // One that cannot leave room for the probe file's name.
  m.SetEnv("DVMBOX", "C:\\" + std::string(90, 'B'));
  r = Run();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "Invalid mailbox path:  DVMBOX=C:\\" + std::string(90, 'B') + "\\");
}

TEST_F(MailpeekRunTest, AMailLocationTooLongForItsBufferIsUnreachable) {
  std::string deep = "C:\\" + std::string(95, 'D');
  m.SetEnv("MV", deep);
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out.substr(0, (kBanner + kProgress + kBlank).size()), kBanner + kProgress + kBlank);
  EXPECT_NE(r.out.find("Cannot Access MHS Directory:  C:\\DDD"), std::string::npos);
  EXPECT_LE(r.out.size() - (kBanner + kProgress + kBlank).size(), 30u + 99u);
}

}  // namespace
}  // namespace new_mail_check
