#include "terminal/terminal.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <map>
#include <utility>


namespace {

TEST(Terminal, BoxCharactersHaveTheTerminalsLineDrawingSet) {
  // Where the locale is not UTF-8: the VT100 line-drawing letters, double
  // lines as single ones, shades as the checker board.
  struct Case {
    terminal::u8 cp437;
    char line;
  } cases[] = {
      {0xC4, 'q'}, {0xCD, 'q'}, {0xB3, 'x'}, {0xBA, 'x'}, {0xDA, 'l'}, {0xC9, 'l'},
      {0xBF, 'k'}, {0xBB, 'k'}, {0xC0, 'm'}, {0xC8, 'm'}, {0xD9, 'j'}, {0xBC, 'j'},
      {0xC3, 't'}, {0xC7, 't'}, {0xB4, 'u'}, {0xB6, 'u'}, {0xC2, 'w'}, {0xC1, 'v'},
      {0xC5, 'n'}, {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xDB, '0'}, {0x18, '-'},
      {'A', 0},    {0x81, 0},   {0xE1, 0},   {0x01, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal::LineDrawing(c.cp437), c.line) << int(c.cp437);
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
}

TEST(Terminal, MonochromeShowsWhatAMonochromeAdapterShows) {
  // Too few colours or pairs: normal, intense, underlined or reverse video,
  // reverse where the background is the lighter colour.
  struct Case {
    terminal::u8 attr;
    bool reverse, bold, underline;
  } cases[] = {
      {0x07, false, false, false}, {0x70, true, false, false}, {0x0F, false, true, false},
      {0x01, false, false, true},  {0x09, false, true, true},  {0x08, false, false, false},
      {0x47, false, false, false}, {0x74, true, false, false}, {0x3F, false, true, false},
      {0x71, true, false, false},  {0x4F, false, true, false}, {0x1F, false, true, false},
      {0x31, true, false, false},  {0x79, true, true, false},  {0x75, true, false, false},
  };
  for (const Case& c : cases) {
    for (int colors : {0, 8}) {
      auto got = terminal::ChooseColour(c.attr, colors, 8);
      EXPECT_TRUE(got.monochrome) << int(c.attr);
      EXPECT_EQ(got.reverse, c.reverse) << int(c.attr);
      EXPECT_EQ(got.bold, c.bold) << int(c.attr);
      EXPECT_EQ(got.underline, c.underline) << int(c.attr);
    }
  }
  // The programs' selection bars and the lists (or text) around them: the
  // bar is reverse where the list is not, or the other way round.
  struct Bar {
    terminal::u8 list, bar;
  } bars[] = {{0x3F, 0x71}, {0x47, 0x74}, {0x4F, 0x74}, {0x1F, 0x71}, {0x5E, 0x75}, {0x5F, 0x75}};
  for (const Bar& b : bars) {
    EXPECT_NE(terminal::ChooseColour(b.list, 0, 0).reverse, terminal::ChooseColour(b.bar, 0, 0).reverse)
        << std::hex << int(b.list) << " " << int(b.bar);
  }
}

}  // namespace
