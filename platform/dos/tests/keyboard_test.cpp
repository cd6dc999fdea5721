#include "dos/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dos::KeyDecoder;
using dos::TerminalCharset;

// The keys that bytes make when they all came at once and nothing follows.
std::vector<std::uint32_t> Keys(const std::string& bytes,
                                TerminalCharset charset = TerminalCharset::kUtf8) {
  KeyDecoder decoder(charset);
  decoder.Feed(bytes.data(), bytes.size(), 1000);
  std::vector<std::uint32_t> keys;
  // Long after the bytes: every key is complete.
  for (dos::TerminalKey k = decoder.Next(5000); k.Any(); k = decoder.Next(5000))
    keys.push_back(k.code ? k.code : 0x10000u | static_cast<std::uint32_t>(k.character));
  EXPECT_FALSE(decoder.Holding()) << "bytes left over";
  return keys;
}

TEST(TerminalKeys, SequencesOfTheCommonTerminalsAreKnownWhateverTermSays) {
  struct Case {
    const char* bytes;
    std::vector<std::uint32_t> keys;
  } cases[] = {
      // xterm, cursor keys in both keypad modes.
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {0x4800, 0x5000, 0x4D00, 0x4B00}},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {0x4700, 0x4F00, 0x4700, 0x4F00}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600}},
      // VT220 and PuTTY's default: Home, End and F1-F5 as numbers.
      {"\x1b[1~\x1b[4~", {0x4700, 0x4F00}},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      // rxvt's Home and End.
      {"\x1b[7~\x1b[8~", {0x4700, 0x4F00}},
      // The Linux console's F1-F5.
      {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
      // Shift-Tab; Shift, Ctrl and Alt forms as the PC gives them.
      {"\x1b[Z", {0x0F00}},
      {"\x1b[1;2A\x1b[1;5A\x1b[1;3A\x1b[1;5D\x1b[1;5C", {0x4800, 0x8D00, 0x9800, 0x7300, 0x7400}},
      {"\x1b[1;2P\x1b[1;5P\x1b[1;3P\x1b[15;2~\x1b[24;5~", {0x5400, 0x5E00, 0x6800, 0x5800, 0x8A00}},
      {"\x1b[3;5~\x1b[5;3~\x1b[2$\x1b[3^", {0x9300, 0x9900, 0x5200, 0x9300}},
      {"\x1bO5A", {0x8D00}},
      // The keypad in application mode.
      {"\x1bOM\x1bOp\x1bOy\x1bOk", {0x1C0D, 0x0B30, 0x0A39, 0x0D2B}},
      // Alt with a letter or digit: the PC's Alt codes, no character.
      {"\x1bx\x1bX\x1b" "a\x1b" "1\x1b" "0\x1b-", {0x2D00, 0x2D00, 0x1E00, 0x7800, 0x8100, 0x8200}},
      {"\x1b\r\x1b\x7f\x1b\t", {0x1C00, 0x0E00, 0xA500}},
      // Esc keys typed ahead: each ESC is one Esc, also before a sequence.
      {"\x1b\x1b\x1b", {0x011B, 0x011B, 0x011B}},
      {"\x1b\x1b[A", {0x011B, 0x4800}},
      // Alone at the end, ESC [ and ESC O are Alt-[ and Alt-O.
      {"\x1b[", {0x1A00}},
      {"\x1bO", {0x1800}},
      // Plain keys: Backspace either way, Enter, Ctrl-Enter, Ctrl-C, Tab.
      {"a\x7f\x08\r\n\x03\t", {0x1E61, 0x0E08, 0x0E08, 0x1C0D, 0x1C0A, 0x2E03, 0x0F09}},
      // Characters beyond ASCII, as UTF-8.
      {"\xc3\xbc\xe2\x94\x80", {0x100FC, 0x12500}},
  };
  for (const Case& c : cases) EXPECT_EQ(Keys(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(TerminalKeys, AnUnknownOrBrokenSequenceIsDroppedWholeNeverReadAsEsc) {
  struct Case {
    const char* bytes;
    std::vector<std::uint32_t> keys;
  } cases[] = {
      {"\x1b[99~x", {0x2D78}},           // no such key
      {"\x1b[200~y", {0x1579}},          // a paste bracket that was never asked for
      {"\x1b[1;5", {}},                  // broken off at the end
      {"\x1b[12", {}},
      {"\x1b[E\x1bOE", {}},              // the keypad's 5
      {"\x1b[ Ax", {0x2D78}},            // with an intermediate byte
      {"\x1b[1\x1b[A", {0x4800}},        // broken off by the next key
      {"\x1b\x01z", {0x2C7A}},           // Alt with Ctrl-A: no PC code
      {"\x1b\xc3\xbcq", {0x1071}},       // Alt with a character beyond ASCII
      {"\x1b[[Z", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Keys(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(TerminalKeys, ASequenceSplitInTimeIsOneKeyAndEscAloneWaitsForTheGap) {
  // ESC, then the rest 20 ms and 200 ms later: one key.
  for (long gap : {20L, 150L, 200L}) {
    KeyDecoder d(TerminalCharset::kUtf8);
    d.Feed("\x1b", 1, 1000);
    EXPECT_FALSE(d.Next(1000 + gap).Any()) << gap;
    d.Feed("[", 1, 1000 + gap);
    EXPECT_FALSE(d.Next(1000 + 2 * gap).Any()) << gap;
    d.Feed("B", 1, 1000 + 2 * gap);
    EXPECT_EQ(d.Next(1000 + 2 * gap).code, 0x5000) << gap;
    EXPECT_FALSE(d.Holding());
  }
  // Esc alone: nothing until the gap has passed, then Esc (before 300 ms).
  KeyDecoder d(TerminalCharset::kUtf8);
  d.Feed("\x1b", 1, 1000);
  EXPECT_EQ(d.Deadline(), 1000 + dos::kKeyGapMs);
  EXPECT_FALSE(d.Next(1000 + dos::kKeyGapMs - 1).Any());
  EXPECT_EQ(d.Next(1000 + dos::kKeyGapMs).code, 0x011B);
  EXPECT_LT(dos::kKeyGapMs, 300);
  EXPECT_GT(dos::kKeyGapMs, 200);
  EXPECT_EQ(d.Deadline(), -1);
  // A sequence broken off for longer than the gap is dropped; what comes
  // after is a key of its own.
  d.Feed("\x1b[1", 3, 2000);
  EXPECT_FALSE(d.Next(2000 + dos::kKeyGapMs).Any());
  EXPECT_FALSE(d.Holding());
  d.Feed("~", 1, 3000);
  EXPECT_EQ(d.Next(3000).code, 0x297E);
  // A UTF-8 character split in time is one character.
  d.Feed("\xc3", 1, 4000);
  EXPECT_FALSE(d.Next(4100).Any());
  d.Feed("\xa9", 1, 4100);
  EXPECT_EQ(d.Next(4100).character, U'\u00e9');
}

TEST(TerminalKeys, TheTerminalsOwnSequencesAreKnownFirst) {
  // A console whose F1 is ESC [ M and Home ESC [ H ... ESC O w (made up).
  KeyDecoder d(TerminalCharset::kUtf8);
  d.Learn("\x1b[M", 0x3B00);
  d.Learn("\x1bOw", 0x4700);
  d.Learn("x", 0x2D00);      // not an escape sequence: not taken
  d.Learn("\x1b", 0x4800);  // ESC alone: not taken
  const std::string bytes = "\x1b[M\x1bOw\x1b[A\x1bx";
  d.Feed(bytes.data(), bytes.size(), 1000);
  std::vector<std::uint16_t> got;
  for (dos::TerminalKey k = d.Next(5000); k.Any(); k = d.Next(5000)) got.push_back(k.code);
  EXPECT_EQ(got, (std::vector<std::uint16_t>{0x3B00, 0x4700, 0x4800, 0x2D00}));
  // Split in time, a learned sequence is one key too.
  d.Feed("\x1b[", 2, 6000);
  EXPECT_FALSE(d.Next(6100).Any());
  d.Feed("M", 1, 6100);
  EXPECT_EQ(d.Next(6100).code, 0x3B00);
}

TEST(TerminalKeys, BytesBeyondAsciiAsTheCharsetSays) {
  // Handed on as they are (the console), or broken UTF-8 dropped.
  EXPECT_EQ(Keys("\xc3\xbc", TerminalCharset::kBytes), (std::vector<std::uint32_t>{0x100C3, 0x100BC}));
  EXPECT_EQ(Keys("\xbc" "a\xc3(", TerminalCharset::kUtf8),
            (std::vector<std::uint32_t>{0x1E61, 0x0A28}));
  // The console's extended keys are the same sequences.
  EXPECT_EQ(Keys("\x1b[A", TerminalCharset::kBytes), (std::vector<std::uint32_t>{0x4800}));
}

}  // namespace
