#include "helpbuild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::uint32_t Le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8 |
         static_cast<std::uint8_t>(s[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}

TEST(HelpBuild, WritesFirstLineIndexAndTexts) {
  auto r = helpbuild::Build(
      "@title Test help\n"
      "@topic 1 Start\n"
      "See ^Printing^ for details.\n"
      "@page\n"
      "Second page\n"
      "@topic 0 printing\n"
      "@@ at the start\n");
  ASSERT_TRUE(r.ok) << r.errors.front();
  const std::string& b = r.bytes;
  const std::string first = "*I Test help\r\n";
  ASSERT_EQ(b.substr(0, first.size()), first);
  std::size_t index = first.size();
  // Record 1: category 1, "Start", text after the index of 3 records.
  EXPECT_EQ(b[index], 1);
  EXPECT_EQ(b[index + 1], 0);
  EXPECT_EQ(b.substr(index + 2, 6), std::string("Start\0", 6));
  std::uint32_t text1 = Le32(b, index + 32);
  EXPECT_EQ(text1, index + 3 * 36);
  EXPECT_EQ(b.substr(text1, std::string::npos).rfind("See ^Printing^ for details.\r\n*P\r\n"
                                                     "Second page\r\n*E\r\n",
                                                     0),
            0u);
  // Record 2: name only.
  EXPECT_EQ(b[index + 36], 0);
  EXPECT_EQ(b.substr(index + 38, 9), std::string("printing\0", 9));
  EXPECT_EQ(b.substr(Le32(b, index + 36 + 32)), "@ at the start\r\n*E\r\n");
  // End record.
  EXPECT_EQ(Le32(b, index + 72 + 32), 0xFFFFFFFFu);
}

TEST(HelpBuild, RefusesWhatTheReaderCannotShow) {
  const std::string wide = "@topic 1 A\n" + std::string(63, 'x') + "\n";
  // 39 carets shown, 78 bytes: narrow enough, but more than one piece.
  std::string carets;
  for (int i = 0; i < 39; ++i) carets += "^^";
  const std::string split = "@topic 1 A\n" + carets + "\n";
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"text first\n@topic 1 A\n", "line 1: text before the first @topic"},
      {"@topic x A\n", "line 1: @topic needs a category number from 0 to 65535"},
      {"@topic 70000 A\n", "line 1: @topic needs a category number from 0 to 65535"},
      {"@topic 1 ABCDEFGHIJKLMNOPQRSTUVWXYZ1234\n", "line 1: topic name longer than 29 characters"},
      {"@topic 1 A\nsee ^A\n", "line 2: cross-reference not closed on its line"},
      {"@topic 1 A\nsee ^Nowhere^\n", "line 2: no topic named \"Nowhere\""},
      {"@topic 1 A\n*page\n", "line 2: a line beginning with *P, *E or *I would be read as a marker"},
      {wide.c_str(), "line 2: line wider than the help window (62 columns)"},
      {split.c_str(), "line 2: line longer than 77 bytes: the reader would split it"},
      {"@topic 1 A\n@bogus\n", "line 2: unknown directive"},
      {"", "line 0: no @topic"},
  };
  for (const Case& c : cases) {
    auto r = helpbuild::Build(c.source);
    EXPECT_FALSE(r.ok) << c.source;
    ASSERT_FALSE(r.errors.empty()) << c.source;
    EXPECT_EQ(r.errors.front(), c.error) << c.source;
  }
  // 77 bytes and its CR LF make one piece of 79.
  auto r = helpbuild::Build("@topic 1 A\n" + carets.substr(2) + "x\n");
  EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors.front());
}

// A tab goes on to the next multiple of 8 (and wraps the line at the edge),
// a backspace goes back one: either before a cross-reference moves it away
// from where the reader selects it, and tabs can push a line past the edge.
TEST(HelpBuild, TabsAndBackspaces) {
  const std::string tabs7(7, '\t');  // column 56
  const char* kBefore =
      "line 2: tab or backspace before a cross-reference: it would not stand where it is selected";
  const char* kWide = "line 2: line wider than the help window (62 columns)";
  struct Case {
    std::string line;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"\tsee ^A^", kBefore},
      {"see\b ^A^", kBefore},
      {"^A^ and ^A^\tx\bx", nullptr},  // after the references only
      {tabs7 + "abcdef", nullptr},     // to column 62
      {tabs7 + "abcdefg", kWide},
      {std::string(8, '\t') + "x", kWide},  // the eighth tab wraps
      {std::string(55, 'x') + "\tx", nullptr},
      {std::string(56, 'x') + "\tx", kWide},
      {std::string(62, 'x') + "\bx", nullptr},  // back one, then the 62nd again
  };
  for (const Case& c : cases) {
    auto r = helpbuild::Build("@topic 1 A\n" + c.line + "\n");
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok) << c.line << (r.errors.empty() ? "" : r.errors.front());
    } else {
      ASSERT_FALSE(r.errors.empty()) << c.line;
      EXPECT_EQ(r.errors.front(), c.error) << c.line;
    }
  }
}

TEST(HelpBuild, PageLimits) {
  std::string tall = "@topic 1 A\n";
  for (int i = 0; i < 18; ++i) tall += "line\n";
  auto r = helpbuild::Build(tall);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.errors.front(), "line 19: page taller than the help window (17 lines)");

  std::string refs = "@topic 1 A\n";
  for (int i = 0; i < 16; ++i) refs += "^A^ ^A^\n";
  r = helpbuild::Build(refs);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.errors.front(), "line 17: more than 30 cross-references on a page");

  // 17 lines and 30 references on each of two pages are fine; a caret pair
  // counts as one column.
  std::string full = "@topic 1 A\n";
  for (int page = 0; page < 2; ++page) {
    for (int i = 0; i < 15; ++i) full += "^A^ ^A^\n";
    full += "x\n" + std::string(60, 'y') + "^^\n";
    if (page == 0) full += "@page\n";
  }
  r = helpbuild::Build(full);
  EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors.front());
}

}  // namespace
