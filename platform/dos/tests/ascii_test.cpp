// The one rule for letter case: A-Z and a-z only, whatever the locale.
#include "dos/ascii.h"
#include "dos/fields.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(Ascii, OnlyTheLettersChangeCase) {
  // Under a locale that would fold bytes from 80h up, they still stay.
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(dos::UpperAscii("jsmith_1\xe4@[`{~"), "JSMITH_1\xe4@[`{~");
  EXPECT_EQ(dos::LowerAscii("F:\\MHS/X_Y\xc4@[`{"), "f:\\mhs/x_y\xc4@[`{");
  char text[] = "c:\\dovrant\\wordscan.exe\x81z";
  dos::UpperAsciiInPlace(text);
  EXPECT_STREQ(text, "C:\\DOVRANT\\WORDSCAN.EXE\x81Z");
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    EXPECT_EQ(dos::IsAsciiLetter(ch), letter) << c;
    if (!letter) {
      EXPECT_EQ(dos::ToUpperAscii(ch), ch) << c;
      EXPECT_EQ(dos::ToLowerAscii(ch), ch) << c;
    }
  }
  std::setlocale(LC_ALL, "C");
}

TEST(Ascii, NamesCompareWithTheLettersFoldedToLowerCase) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // the sign of CompareNoCase(a, b)
  };
  const Case cases[] = {
      {"jSmith", "JSMITH", 0},
      {"JSMITH", "JSMITH2", -1},  // the one that ends first is the lower
      {"A_B", "AB", -1},          // '_' (5Fh) before the letters folded to a-z
      {"ab", "ABC", -1},
      {"ABC", "abc", 0},
      {"Z9", "ZA", -1},           // digits before letters
      {"[", "a", -1},             // 5Bh is no letter: it stays below 'a'
      {"\xe4", "\xc4", 1},        // bytes from 80h up are compared as they are
      {"A\xc4", "a\xe4", -1},
      {"[", "{", -1},             // 5Bh and 7Bh are no letters
      {"MSG_1", "msg_1", 0},
      {"", "", 0},
      {"", "A", -1},
  };
  for (const Case& c : cases) {
    int got = dos::CompareNoCase(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " / " << c.b;
    EXPECT_EQ(dos::EqualNoCase(c.a, c.b), c.order == 0) << c.a << " / " << c.b;
    EXPECT_EQ(dos::LessNoCase(c.a, c.b), c.order < 0) << c.a << " / " << c.b;
    int back = dos::CompareNoCase(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.order) << c.b << " / " << c.a;
  }
  // A fixed field ends at its NUL or its width.
  const char field[4] = {'A', 'B', 'C', 'D'};
  EXPECT_EQ(dos::FieldText(field, 4), "ABCD");
  EXPECT_EQ(dos::FieldText("AB\0CD", 5), "AB");
}

}  // namespace
