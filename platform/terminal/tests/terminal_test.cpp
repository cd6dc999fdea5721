#include "terminal/terminal.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <map>
#include <utility>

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
  // bold where it has 8; blink is kept; PC brown is curses yellow.
  struct Case {
    terminal::u8 attr;
    int colors, pairs;
    short foreground, background;
    bool bold, blink;
  } cases[] = {
      {0x1F, 256, 65536, COLOR_WHITE + 8, COLOR_BLUE, false, false},
      {0x1F, 8, 64, COLOR_WHITE, COLOR_BLUE, true, false},
      {0xCF, 256, 65536, COLOR_WHITE + 8, COLOR_RED, false, true},
      {0x36, 256, 65536, COLOR_YELLOW, COLOR_CYAN, false, false},
      {0x77, 8, 64, COLOR_WHITE, COLOR_WHITE, false, false},
      {0x7F, 8, 64, COLOR_WHITE, COLOR_WHITE, true, false},
      {0xF7, 8, 64, COLOR_WHITE, COLOR_WHITE, false, true},
      {0xFF, 8, 64, COLOR_WHITE, COLOR_WHITE, true, true},
      {0x07, 8, 64, COLOR_WHITE, COLOR_BLACK, false, false},
      {0x00, 8, 64, COLOR_BLACK, COLOR_BLACK, false, false},
  };
  for (const Case& c : cases) {
    auto got = terminal::ChooseColour(c.attr, c.colors, c.pairs);
    EXPECT_FALSE(got.monochrome) << int(c.attr);
    EXPECT_EQ(got.foreground, c.foreground) << int(c.attr);
    EXPECT_EQ(got.background, c.background) << int(c.attr);
    EXPECT_EQ(got.bold, c.bold) << int(c.attr);
    EXPECT_EQ(got.blink, c.blink) << int(c.attr);
  }
}

TEST(Terminal, EveryColourCombinationHasAPairTheTerminalHas) {
  // 16 colours: 128 pairs from 1. 8 colours with 64 pairs (an xterm): the
  // pairs 0 to 63, pair 0 being white on black as the terminal is told.
  struct Terminal {
    int colors, pairs, combinations;
  } terminals[] = {{256, 65536, 128}, {16, 256, 128}, {8, 64, 64}};
  for (const Terminal& t : terminals) {
    std::map<int, std::pair<short, short>> colours_of;
    for (int attr = 0; attr < 256; ++attr) {
      auto c = terminal::ChooseColour(static_cast<terminal::u8>(attr), t.colors, t.pairs);
      ASSERT_GE(c.pair, 0);
      ASSERT_LT(c.pair, t.pairs) << attr;
      if (t.colors == 8) {
        EXPECT_EQ(c.pair == 0, c.foreground == COLOR_WHITE && c.background == COLOR_BLACK)
            << attr;
      } else {
        EXPECT_GT(c.pair, 0) << attr;
      }
      auto colours = std::make_pair(c.foreground, c.background);
      auto [it, fresh] = colours_of.emplace(c.pair, colours);
      EXPECT_EQ(it->second, colours) << "pair " << c.pair << " holds two colour combinations";
    }
    EXPECT_EQ(static_cast<int>(colours_of.size()), t.combinations) << t.colors;
  }
  // Too few pairs: monochrome, reverse video for a background other than black.
  auto mono = terminal::ChooseColour(0x70, 8, 8);
  EXPECT_TRUE(mono.monochrome);
  EXPECT_TRUE(mono.reverse);
  mono = terminal::ChooseColour(0x0F, 0, 0);
  EXPECT_TRUE(mono.monochrome);
  EXPECT_FALSE(mono.reverse);
  EXPECT_TRUE(mono.bold);
}

}  // namespace
