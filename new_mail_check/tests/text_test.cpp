// The text routines: case-blind search and equality, the MAIL and MV
// normalisation, environment lookup and the bounded copies.
#include <gtest/gtest.h>

#include <string>

#include "mailpeek.h"
#include "testing/test_machine.h"

namespace new_mail_check {
namespace {

TEST(FindTextNoCase, MatchesByTheTwentyBitOnly) {
  struct Case {
    std::string text;
    const char* pattern;
    long expected;
  };
  const Case cases[] = {
      {"xxSUBJECT: message READ", "Subject: Message Read", 23},
      {"subject: message read", "Subject: Message Read", 21},
      // A blank in the pattern also matches NUL, ':' matches 1Ah, '-' CR.
      {std::string("Subject\x1a\0Message Read", 21), "Subject: Message Read", 21},
      {"Sender: \r"
       "MaiSer\r",
       "Sender: -MaiSer-", 16},
      // ...but not the other way round.
      {"Subject: Message@Read", "Subject: Message Read", -1},
      {"Error-report: 0", "Error-report: ", 14},
      {"Error-report:", "Error-report: ", -1},
      {"", "A", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindTextNoCase(c.text.data(), c.text.size(), c.pattern), c.expected) << c.text;
  }
  // The pattern must lie wholly within the bytes searched.
  std::string text = "....Message Read";
  EXPECT_EQ(FindTextNoCase(text.data(), text.size() - 1, "Message Read"), -1);
  EXPECT_EQ(FindTextNoCase(text.data(), text.size(), "Message Read"), 16);
}

TEST(EqualsNoCase, OnlyTheLettersInEitherCase) {
  EXPECT_TRUE(EqualsNoCase("ALT", "ALT"));
  EXPECT_TRUE(EqualsNoCase("aLt", "ALT"));
  EXPECT_FALSE(EqualsNoCase("AL", "ALT"));
  EXPECT_FALSE(EqualsNoCase("ALTE", "ALT"));
  EXPECT_FALSE(EqualsNoCase("A\x0Ct", "ALT"));  // 4Ch with the 40h bit cleared
  EXPECT_FALSE(EqualsNoCase("", "ALT"));
}

TEST(NormalizeMailDir, DrivePathsStayNetWarePathsBecomeUnc) {
  const std::pair<const char*, const char*> cases[] = {
      {"F:\\MHS", "F:\\MHS\\"},
      {"F:\\", "F:\\"},
      {"F:\\MHS\\MAIL\\\\\\", "F:\\MHS\\MAIL\\\\\\"},
      {"FS1/SYS:MHS", "\\\\FS1\\SYS\\MHS\\"},
      {"FS1/SYS:/MHS", "\\\\FS1\\SYS\\\\MHS\\"},
      {"SYS:MHS", "\\\\SYS\\MHS\\"},
      {"FS1/SYS:", "\\\\FS1\\SYS\\"},
      {"MHS", "MHS\\"},
      {"F:/MHS", "F:/MHS\\"},
  };
  for (const auto& [value, expected] : cases) {
    FixedText<100> text;
    text.Set(value);
    EXPECT_TRUE(NormalizeMailDir(text));
    EXPECT_STREQ(text.c_str(), expected) << value;
  }
  // A result that does not fit its buffer is reported.
  FixedText<12> small;
  small.Set("FS1/SYS:MHS");
  EXPECT_FALSE(NormalizeMailDir(small));
  EXPECT_LE(small.size(), FixedText<12>::kCapacity);
}

TEST(GetEnvValue, ExactNameFirstMatchCutAtBlank) {
  pctest::TestMachine m;
  m.SetEnv("MAILBOX", "wrong");
  m.SetEnv("mail", "lower");
  m.SetEnv("MAIL", "F:\\MHS\\MAIL extra words");
  m.SetEnv("USR", "");
  FixedText<100> value;
  EXPECT_TRUE(GetEnvValue(m.pc(), "MAIL", value));
  EXPECT_STREQ(value.c_str(), "F:\\MHS\\MAIL");
  EXPECT_TRUE(GetEnvValue(m.pc(), "MAI", value));
  EXPECT_STREQ(value.c_str(), "");
  EXPECT_TRUE(GetEnvValue(m.pc(), "USR", value));
  EXPECT_STREQ(value.c_str(), "");
  m.SetEnv("MV", std::string(120, 'X'));
  EXPECT_FALSE(GetEnvValue(m.pc(), "MV", value));
  EXPECT_EQ(value.size(), 99u);
}

TEST(BoundedText, CopiesAndAppendsWithinTheBuffer) {
  char buffer[10];
  EXPECT_EQ(CopyBounded(buffer, sizeof buffer, "CLERK1LONGNAME", 8), 14u);
  EXPECT_STREQ(buffer, "CLERK1LO");
  EXPECT_FALSE(AppendBounded(buffer, sizeof buffer, "XYZ"));
  EXPECT_STREQ(buffer, "CLERK1LOX");
  EXPECT_TRUE(AppendBounded(buffer, sizeof buffer, ""));
  char text[] = "STATION1       ";
  TrimAtBlank(text);
  EXPECT_STREQ(text, "STATION1");
  char tabbed[] = "A\tB C";
  TrimAtBlank(tabbed);
  EXPECT_STREQ(tabbed, "A\tB");
}

}  // namespace
}  // namespace new_mail_check
