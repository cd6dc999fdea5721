#include "terminal/terminal.h"

#include <curses.h>
#include <gtest/gtest.h>

#include "window/keys.h"

namespace {

TEST(Terminal, KeysBecomeBiosCodes) {
  struct Case {
    int curses;
    terminal::u16 bios;
  } cases[] = {
      {KEY_UP, 0x4800},    {KEY_DOWN, 0x5000},  {KEY_LEFT, 0x4B00},  {KEY_RIGHT, 0x4D00},
      {KEY_HOME, 0x4700},  {KEY_END, 0x4F00},   {KEY_PPAGE, 0x4900}, {KEY_NPAGE, 0x5100},
      {KEY_IC, 0x5200},    {KEY_DC, 0x5300},    {KEY_F(1), 0x3B00},  {KEY_F(10), 0x4400},
      {KEY_BACKSPACE, 0x0E08}, {0x7F, 0x0E08},  {0x08, 0x0E08},      {KEY_ENTER, 0x1C0D},
      {'\r', 0x1C0D},      {'\n', 0x1C0A},      {0x1B, 0x011B},      {'\t', 0x0F09},
      {KEY_BTAB, 0x0F00},  {0x19, 0x1519},      {'a', 0x1E61},       {'A', 0x1E41},
      {'1', 0x0231},       {' ', 0x3920},       {KEY_F(11), 0},      {KEY_MOUSE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal::TranslateKey(c.curses), c.bios) << c.curses;
}

TEST(Terminal, AttributesBecomeColourPairs) {
  // Bright foregrounds are colours 8-15 where the terminal has 16 colours,
  // bold where it has 8; blink is kept.
  auto c = terminal::ChooseColour(0x1F, 256);
  EXPECT_EQ(c.foreground, COLOR_WHITE + 8);
  EXPECT_EQ(c.background, COLOR_BLUE);
  EXPECT_FALSE(c.bold);
  c = terminal::ChooseColour(0x1F, 8);
  EXPECT_EQ(c.foreground, COLOR_WHITE);
  EXPECT_TRUE(c.bold);
  c = terminal::ChooseColour(0xCF, 256);
  EXPECT_EQ(c.background, COLOR_RED);
  EXPECT_TRUE(c.blink);
  c = terminal::ChooseColour(0x36, 256);
  EXPECT_EQ(c.foreground, COLOR_YELLOW);  // PC brown
  EXPECT_EQ(c.background, COLOR_CYAN);
  // Every attribute has a pair of its own.
  EXPECT_NE(terminal::ChooseColour(0x4F, 256).pair, terminal::ChooseColour(0x4E, 256).pair);
  EXPECT_NE(terminal::ChooseColour(0x74, 256).pair, terminal::ChooseColour(0x47, 256).pair);
}

}  // namespace
