#include "mailbox_paths.h"

#include <gtest/gtest.h>

#include "testing/test_machine.h"

namespace mailbox_cleanup {
namespace {

struct NormalizeCase {
  const char* value;
  const char* expected;
};

class NormalizeNetPathTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeNetPathTest, RewritesValue) {
  std::string path = GetParam().value;
  NormalizeNetPath(path);
  EXPECT_EQ(path, GetParam().expected) << "value " << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, NormalizeNetPathTest,
    ::testing::Values(
        // Drive and UNC values only lose trailing backslashes and get one.
        NormalizeCase{"F:\\MHS", "F:\\MHS\\"}, NormalizeCase{"F:\\MHS\\\\", "F:\\MHS\\"},
        NormalizeCase{"F:", "F:\\"}, NormalizeCase{"F:\\", "F:\\"},
        NormalizeCase{"\\\\FS1\\SYS\\MHS", "\\\\FS1\\SYS\\MHS\\"},
        // Slashes outside the NetWare form are kept, doubled backslashes too.
        NormalizeCase{"F:/MHS/", "F:/MHS/\\"}, NormalizeCase{"F:\\\\MAIL", "F:\\\\MAIL\\"},
        NormalizeCase{"MAILROOT", "MAILROOT\\"}, NormalizeCase{"ALT", "ALT\\"},
        NormalizeCase{"f:\\boxes", "f:\\boxes\\"},
        // Values made of backslashes alone, or empty, become one backslash.
        NormalizeCase{"", "\\"}, NormalizeCase{"\\\\\\", "\\"},
        // The NetWare form becomes a UNC path in one pass.
        NormalizeCase{"FS1/SYS:MHS", "\\\\FS1\\SYS\\MHS\\"},
        NormalizeCase{"SYS:MHS", "\\\\SYS\\MHS\\"},
        NormalizeCase{"FS1/SYS:", "\\\\FS1\\SYS\\"},
        // The next character is tested before it is converted: "//" stays two.
        NormalizeCase{"FS1//SYS:MHS", "\\\\FS1\\\\SYS\\MHS\\"},
        NormalizeCase{"FS1/SYS:/MHS", "\\\\FS1\\SYS\\\\MHS\\"},
        // Runs of backslashes shrink to half, rounded up.
        NormalizeCase{"FS1/SYS:A\\\\B", "\\\\FS1\\SYS\\A\\B\\"},
        NormalizeCase{"FS1/SYS:A\\\\\\B", "\\\\FS1\\SYS\\A\\\\B\\"},
        NormalizeCase{"FS1/SYS:A\\\\\\\\B", "\\\\FS1\\SYS\\A\\\\B\\"},
        NormalizeCase{"FS1/SYS:MHS\\\\", "\\\\FS1\\SYS\\MHS\\"}),
    [](const ::testing::TestParamInfo<NormalizeCase>& info) {
      return "Case" + std::to_string(info.index);
    });

TEST(MailboxPaths, BuildsEveryPassPath) {
  EXPECT_EQ(NetWareMailbox("FS1", 0x0001A2F0), "\\\\FS1\\SYS\\MAIL\\1A2F0\\");
  EXPECT_EQ(NetWareMailFiles(0x0001A2F0), "SYS:MAIL\\1A2F0\\*");
  EXPECT_EQ(NetWareMailFile(0x0001A2F0, "MAIL.DAT"), "SYS:MAIL\\1A2F0\\MAIL.DAT");
  EXPECT_EQ(MhsMailbox("C:\\MHS\\MAIL\\", "CLERK1"), "C:\\MHS\\MAIL\\USERS\\CLERK1\\DVMBOX\\");
  EXPECT_EQ(Pass3Mailbox("ALT\\", "CLERK1"), "ALT\\CLERK1\\");
  EXPECT_EQ(NetDirPath("C:\\MHS\\MAIL\\"), "C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB");
}

}  // namespace
}  // namespace mailbox_cleanup

namespace mailbox_cleanup {
namespace {

struct LocateCase {
  const char* mail;
  const char* mv;
  const char* dvmbox;
  const char* mail_dir;  // nullptr: not found
  const char* postmaster;
  const char* pass3;  // nullptr: no third pass
};

class LocateTest : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateTest, FindsDirectoriesFromEnvironment) {
  const LocateCase& c = GetParam();
  pctest::TestMachine machine;
  if (c.mail) machine.SetEnv("MAIL", c.mail);
  if (c.mv) machine.SetEnv("MV", c.mv);
  if (c.dvmbox) machine.SetEnv("DVMBOX", c.dvmbox);
  std::optional<std::string> mail_dir = LocateMailDirectory(machine.dos());
  if (!c.mail_dir) {
    EXPECT_FALSE(mail_dir);
    return;
  }
  ASSERT_TRUE(mail_dir);
  EXPECT_EQ(*mail_dir, c.mail_dir);
  EXPECT_EQ(PostmasterRoot(machine.dos()).value_or("-"), c.postmaster);
  EXPECT_EQ(Pass3Root(machine.dos(), *mail_dir).value_or("-"), c.pass3 ? c.pass3 : "-");
}

INSTANTIATE_TEST_SUITE_P(
    Environment, LocateTest,
    ::testing::Values(
        LocateCase{nullptr, "C:\\", nullptr, "C:\\MHS\\MAIL\\", "C:\\POSTMAST\\", "C:\\POSTMAST\\"},
        LocateCase{"C:\\MHS\\MAIL", nullptr, nullptr, "C:\\MHS\\MAIL\\",
                   "C:\\MHS\\MAIL\\POSTMAST\\", "C:\\MHS\\MAIL\\POSTMAST\\"},
        // MAIL comes before MV; both are upper-cased, DVMBOX keeps its case.
        LocateCase{"c:\\mhs\\mail", "c:\\other", "f:\\boxes", "C:\\MHS\\MAIL\\",
                   "C:\\MHS\\MAIL\\POSTMAST\\", "f:\\boxes\\"},
        LocateCase{nullptr, "\\\\FS1\\SYS", "ALT", "\\\\FS1\\SYS\\MHS\\MAIL\\",
                   "\\\\FS1\\SYS\\POSTMAST\\", "ALT\\"},
        // No drive letter, or a drive DOS does not know: no third pass.
        LocateCase{nullptr, "\\\\FS1\\SYS", nullptr, "\\\\FS1\\SYS\\MHS\\MAIL\\",
                   "\\\\FS1\\SYS\\POSTMAST\\", nullptr},
        LocateCase{nullptr, "fs1/sys:mhs", nullptr, "\\\\FS1\\SYS\\MHS\\MHS\\MAIL\\",
                   "\\\\FS1\\SYS\\MHS\\POSTMAST\\", nullptr},
        LocateCase{nullptr, "Q:\\", nullptr, "Q:\\MHS\\MAIL\\", "Q:\\POSTMAST\\", nullptr},
        LocateCase{nullptr, nullptr, "ALT", nullptr, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<LocateCase>& info) {
      return "Case" + std::to_string(info.index);
    });

}  // namespace
}  // namespace mailbox_cleanup
