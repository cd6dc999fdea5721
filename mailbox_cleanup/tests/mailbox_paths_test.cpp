#include "mailbox_paths.h"

#include <gtest/gtest.h>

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

TEST(MailboxPaths, UpperAsciiFoldsOnlyLetters) {
  EXPECT_EQ(UpperAscii("f:\\mhs/x_y\xe4"), "F:\\MHS/X_Y\xe4");
}

}  // namespace
}  // namespace mailbox_cleanup
