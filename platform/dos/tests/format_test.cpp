// Formatting into a string: every length the format gives, on both sides of
// the first try's buffer, comes out whole and exact.
#include "dos/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Format, GivesTheWholeTextAtEveryLength) {
  EXPECT_EQ(dos::Format("%s", ""), "");
  EXPECT_EQ(dos::Format("Error %d (%Xh) opening file %s.\n", 32, 32, "C:\\NETDIR.TAB"),
            "Error 32 (20h) opening file C:\\NETDIR.TAB.\n");
  for (std::size_t length : {510u, 511u, 512u, 513u, 5000u}) {
    std::string filler(length - 2, 'x');
    std::string text = dos::Format("<%s>", filler.c_str());
    EXPECT_EQ(text, "<" + filler + ">") << length;
  }
  // A NUL that the format writes is part of the text.
  EXPECT_EQ(dos::Format("a%cb", 0), std::string("a\0b", 3));
}

}  // namespace
