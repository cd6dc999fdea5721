/*
 * Runs the module helpers on a simulated DOS machine: a test puts files on its drive C: or
 * attaches a scripted screen, calls a helper, and compares the buffers, files or screen cells that
 * result. Helpers that wait for a key return only when they have one, so the keys are queued
 * before the call and an idle hook captures the screen during the wait. The copy tests also
 * replace the machine's network shell and limit the size of host files to force the paths that an
 * ordinary copy does not take.
 */
#include "module_helpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

#include "netware/shell.h"
#include "testing/held_lock.h"
#include "testing/test_machine.h"
#include "window/kit.h"
#include "window/scripted.h"

namespace {

using namespace modules;
using u8 = std::uint8_t;
using u32 = std::uint32_t;

// Each case reads until the helper returns false and compares the lines collected up to then.
TEST(ModuleHelpers, ReadTextLine) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // then false
  } cases[] = {
      {"two lines, the last without a line end", "ab\ncd", {"ab", "cd"}},
      {"empty stream", "", {}},
      {"only a line feed", "\n", {""}},
      {"CR LF in text mode is one line end", "one\r\ntwo\r\n", {"one", "two"}},
      {"a lone CR ends a line", "a\rb\n", {"a", "b"}},
  };
  for (const Case& c : cases) {
    pctest::TestMachine m;
    m.WriteFile("C:\\T.TXT", c.bytes);
    dos::TextFile f(m.dos());
    ASSERT_EQ(f.Open("C:\\T.TXT", "r"), 0);
    char buffer[150];
    std::vector<std::string> got;
    while (ReadTextLine(f, buffer)) got.emplace_back(buffer);
    EXPECT_EQ(got, c.lines) << c.what;
    // The end is lasting: a further call returns false again and leaves an empty string, not the
    // last line.
    EXPECT_FALSE(ReadTextLine(f, buffer)) << c.what;
    EXPECT_STREQ(buffer, "") << c.what;
  }
}

// The bounded reader keeps the first characters of a long line, drops the
// rest of that line (it never becomes a line of its own) and says so.
TEST(ModuleHelpers, ReadTextLineWithBound) {
  pctest::TestMachine m;
  m.WriteFile("C:\\T.TXT", "abcdefgh\n[MENU=X]\nabcd\nxyz");
  dos::TextFile f(m.dos());
  ASSERT_EQ(f.Open("C:\\T.TXT", "r"), 0);
  // Five bytes hold four characters and the terminator. "abcdefgh" therefore comes back as "abcd"
  // with the flag set, while the third line, exactly "abcd", fits and must clear the flag that the
  // line before it set.
  char buffer[5];
  bool cut = false;
  const struct {
    const char* text;
    bool cut;
  } expected[] = {{"abcd", true}, {"[MEN", true}, {"abcd", false}, {"xyz", false}};
  for (const auto& e : expected) {
    ASSERT_TRUE(ReadTextLine(f, buffer, sizeof buffer, &cut)) << e.text;
    EXPECT_STREQ(buffer, e.text);
    EXPECT_EQ(cut, e.cut) << e.text;
  }
  EXPECT_FALSE(ReadTextLine(f, buffer, sizeof buffer, &cut));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(cut);
}

TEST(ModuleHelpers, ReadTextLineKeepsALongLineInsideTheBuffer) {
  pctest::TestMachine m;
  m.WriteFile("C:\\T.TXT", std::string(200, 'a') + "\nnext\n" + std::string(160, 'b'));
  dos::TextFile f(m.dos());
  ASSERT_EQ(f.Open("C:\\T.TXT", "r"), 0);
  // The modules' 150-byte buffer, with bytes behind it that must stay.
  char buffer[170];
  std::memset(buffer, '#', sizeof buffer);
  // Called without a size, the helper keeps 149 characters and a terminator although this array
  // has 170 bytes: the limit is its own, not taken from the array.
  ASSERT_TRUE(ReadTextLine(f, buffer));
  EXPECT_EQ(std::string(buffer), std::string(149, 'a'));
  EXPECT_EQ(std::string(buffer + 150, 20), std::string(20, '#'));
  // The 51 characters that did not fit were consumed with the first line, so this call starts at
  // the following one.
  ASSERT_TRUE(ReadTextLine(f, buffer));
  EXPECT_STREQ(buffer, "next");
  ASSERT_TRUE(ReadTextLine(f, buffer));  // the last line, without a line end
  EXPECT_EQ(std::string(buffer), std::string(149, 'b'));
  EXPECT_FALSE(ReadTextLine(f, buffer));
}

// A read that fails (a range that another process has locked) is not the
// end of the file: the reader stops there and the stream says why; the line
// it was in is not handed out as a line.
TEST(ModuleHelpers, ReadTextLineStopsAtAFailedRead) {
  pctest::TestMachine m;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(1000 + i) + "\n";  // 10 bytes each
  m.WriteFile("C:\\T.TXT", text);
  pctest::HeldLock lock(m, "C:\\T.TXT", 600, 10);
  ASSERT_TRUE(lock.held());
  for (bool bounded : {false, true}) {
    SCOPED_TRACE(bounded ? "char buffer" : "string");
    dos::TextFile f(m.dos());
    ASSERT_EQ(f.Open("C:\\T.TXT", "r", dos::kShareDenyNone), 0);
    std::vector<std::string> got;
    char buffer[150];
    std::string line;
    while (bounded ? ReadTextLine(f, buffer) : ReadTextLine(f, line)) got.push_back(bounded ? buffer : line);
    // The stream reads 512 bytes at a time: the second read meets the lock.
    ASSERT_EQ(got.size(), 51u);
    // The first 512 bytes hold 51 whole lines, 1000 to 1050, and two bytes of the next. Those two
    // bytes are dropped, as their line could not be completed.
    EXPECT_EQ(got.back(), "line 1050");
    // The helper returns false both here and at the end of a file; only ReadError tells a caller
    // which it was.
    EXPECT_EQ(f.ReadError(), dos::kErrLockViolation);
    EXPECT_FALSE(bounded ? ReadTextLine(f, buffer) : ReadTextLine(f, line)) << "nothing after it";
    EXPECT_EQ(f.CtrlZOffset(), -1);
  }
  // With the lock gone, a fresh stream delivers all 100 lines, which shows that the lock alone
  // stopped the earlier ones.
  lock.Release();
  dos::TextFile f(m.dos());
  ASSERT_EQ(f.Open("C:\\T.TXT", "r", dos::kShareDenyNone), 0);
  std::string line;
  int lines = 0;
  while (ReadTextLine(f, line)) ++lines;
  EXPECT_EQ(lines, 100);
  EXPECT_EQ(f.ReadError(), 0);
}

// A Ctrl-Z ends a text-mode stream where it stands, in whichever 512-byte
// piece; the stream tells where, and a binary stream reads through it.
TEST(ModuleHelpers, CtrlZEndsATextStreamAtItsOffset) {
  // The offsets lie inside the first 512-byte piece, on its last byte, on the first byte of the
  // second piece, and inside the third.
  for (std::size_t at : {std::size_t{5}, std::size_t{511}, std::size_t{512}, std::size_t{1300}}) {
    SCOPED_TRACE(at);
    pctest::TestMachine m;
    std::string text(at, 'a');
    // A line feed at every fourth byte keeps the lines three characters long, so that many lines
    // are read before the larger offsets.
    for (std::size_t i = 3; i < at; i += 4) text[i] = '\n';
    m.WriteFile("C:\\T.TXT", text + "\x1a" + "more\r\n");
    dos::TextFile f(m.dos());
    ASSERT_EQ(f.Open("C:\\T.TXT", "r", dos::kShareDenyNone), 0);
    std::string line, read;
    while (ReadTextLine(f, line)) read += line + "\n";
    // The offset counts from the start of the file, not from the start of the piece that holds the
    // Ctrl-Z.
    EXPECT_EQ(f.CtrlZOffset(), static_cast<long>(at));
    EXPECT_EQ(f.ReadError(), 0);
    EXPECT_EQ(read.find("more"), std::string::npos);
    f.Close();
    ASSERT_EQ(f.Open("C:\\T.TXT", "rb", dos::kShareDenyNone), 0);
    std::size_t bytes = 0;
    while (f.GetChar() >= 0) ++bytes;
    // Binary mode counts every byte: the text, one Ctrl-Z, and six for "more" with its CR and LF.
    // For offset 5 that makes 12.
    EXPECT_EQ(bytes, at + 7);
    // The same TextFile object found a Ctrl-Z before, so this also shows that the offset does not
    // survive a new Open.
    EXPECT_EQ(f.CtrlZOffset(), -1);
  }
}

TEST(ModuleHelpers, NamesAndPaths) {
  // The name begins after the last backslash or colon and keeps no more than its last 12
  // characters, the length of an 8.3 name. The 20-character VERYLONGFILENAME.HLP thus loses its
  // first eight.
  struct Part {
    const char* path;
    const char* name;
  } parts[] = {
      {"F:\\PUBLIC\\WORDSCAN.HLP", "WORDSCAN.HLP"},
      {"WORDSCAN.HLP", "WORDSCAN.HLP"},
      {"C:\\A\\VERYLONGFILENAME.HLP", "FILENAME.HLP"},
      {"FS1/SYS:X.HLP", "X.HLP"},
      {"G:", ""},
      {"A.B", "A.B"},
  };
  for (const Part& p : parts) {
    char out[80];
    FileNamePart(p.path, out);
    EXPECT_STREQ(out, p.name) << p.path;
  }

  // Each result ends in exactly one backslash, even for an empty path. In a server path the
  // separator before the volume's colon becomes or stays a forward slash, while those after the
  // colon become backslashes.
  struct Dir {
    const char* in;
    const char* out;
  } dirs[] = {
      {"X:\\\\", "X:\\"},
      {"\\\\SRV\\VOL\\DIR/", "\\\\SRV\\VOL\\DIR\\"},
      {"", "\\"},
      {"f:/mail", "f:\\mail\\"},
      {"FS1\\SYS:USERS/BOB", "FS1/SYS:USERS\\BOB\\"},
      {"SRV/VOL:/", "SRV/VOL:\\"},
      {":A\\B", ":A\\B\\"},
      {"H:\\USERS\\BOB", "H:\\USERS\\BOB\\"},
  };
  for (const Dir& d : dirs) {
    char path[80];
    // The helper rewrites the path in place and may lengthen it by a backslash, so it gets a roomy
    // array and not the literal.
    std::strcpy(path, d.in);
    NormalizeDirectoryPath(path);
    EXPECT_STREQ(path, d.out) << d.in;
  }

  char word[] = "Colour  a comment";
  CutAtBlank(word);
  EXPECT_STREQ(word, "Colour");
  char tabbed[] = "one\ttwo";
  CutAtBlank(tabbed);
  EXPECT_STREQ(tabbed, "one");
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, "cd"
  // would become part of the escape. The byte FF ends the word just as a space or tab does.
  char ff[] = "ab\xFF" "cd";
  CutAtBlank(ff);
  EXPECT_STREQ(ff, "ab");
  // A leading blank is not skipped: the cut falls at index 0 and leaves an empty string.
  char blank[] = " lead";
  CutAtBlank(blank);
  EXPECT_STREQ(blank, "");

  char out[80];
  // The new extension is passed without its dot.
  ReplaceExtension("C:\\DOVRANT\\WORDSCAN.EXE", "HLP", out);
  EXPECT_STREQ(out, "C:\\DOVRANT\\WORDSCAN.HLP");
}

// The machine must stay the first member: members are initialised in the order they are declared,
// and both the device and the kit reference are taken from it.
class HelperScreen : public ::testing::Test {
 protected:
  pctest::TestMachine m;
  std::shared_ptr<window::ScriptedDevice> dev = window::ScriptedDevice::Attach(m.pc());
  window::Kit& win = m.pc().win();
};

TEST_F(HelperScreen, PleaseWaitBox) {
  ShowPleaseWait(m.pc());
  EXPECT_EQ(dev->Cells(6, 35, 10), "╔════════╗");
  EXPECT_EQ(dev->Cells(7, 35, 10), "║ Please ║");
  EXPECT_EQ(dev->Cells(8, 35, 10), "║  Wait  ║");
  // AttrLine gives two hex digits per cell, so column 37 starts at index 74. The six cells from
  // there are the word "Please"; CF is the box's 4F with the high bit set, which blinks in text
  // mode.
  EXPECT_EQ(dev->AttrLine(7).substr(74, 12), "CFCFCFCFCFCF");
  EXPECT_EQ(dev->AttrLine(7).substr(70, 2), "4F");
  // Row 10 lies just below the box, which ends at row 9, and 08 is its shadow.
  EXPECT_EQ(dev->AttrLine(10).substr(74, 2), "08");
  ClosePleaseWait(m.pc());
  EXPECT_EQ(dev->Text(), std::string(24, '\n'));
}

TEST_F(HelperScreen, MessageBoxOfBothModules) {
  std::string seen;
  // The box has closed by the time ShowMessageBox returns, so its lines are captured while it
  // waits for the key.
  win.KeyIdleHook([&] {
    seen = dev->Line(16);
    seen += "|" + dev->Line(17);
  });
  // 69 characters fill this module's box exactly, and 100 overflow it. The change from b to c at
  // 69 shows where a cut falls.
  std::string text69(69, 'a');
  std::string text100 = std::string(69, 'b') + std::string(31, 'c');
  char buffer[101];

  std::strcpy(buffer, text69.c_str());
  dev->AddKeys({'k'});
  ShowMessageBox(m.pc(), buffer, Module::kWordScan);
  EXPECT_EQ(seen, "     ║" + text69 + "║|     ║" + std::string(22, ' ') +
                      "Press any key to continue" + std::string(22, ' ') + "║");
  EXPECT_STREQ(buffer, text69.c_str());

  std::strcpy(buffer, text100.c_str());
  dev->AddKeys({'k'});
  ShowMessageBox(m.pc(), buffer, Module::kWordScan);
  EXPECT_EQ(seen.substr(0, seen.find('|')), "     ║" + std::string(69, 'b') + "║");
  EXPECT_STREQ(buffer, std::string(69, 'b').c_str()) << "the caller's text is cut";

  // TOOLMENU: wider box, the text is not cut in place; control characters
  // are shown, not obeyed.
  std::strcpy(buffer, "No file\n\a");
  dev->AddKeys({'k'});
  ShowMessageBox(m.pc(), buffer, Module::kToolMenu);
  // This box is 74 wide: 32 blanks, 9 characters and 33 blanks, the odd blank going to the right.
  // The line feed and the bell appear as their code page 437 symbols.
  EXPECT_EQ(seen.substr(0, seen.find('|')),
            "  ║" + std::string(32, ' ') + "No file◙•" + std::string(33, ' ') + "║");
  std::strcpy(buffer, text100.c_str());
  dev->AddKeys({'k'});
  ShowMessageBox(m.pc(), buffer, Module::kToolMenu);
  EXPECT_EQ(std::string(buffer), text100);
  EXPECT_EQ(seen.substr(0, seen.find('|')), "  ║" + std::string(69, 'b') + "ccccc║")
      << "the first 74 characters";
  EXPECT_EQ(dev->Line(16), "") << "the box closed";
  EXPECT_TRUE(dev->CursorVisible());
}

TEST_F(HelperScreen, MessageBoxSetsCategory500AndKeepsTheCallers) {
  win.DefineHelp("C:\\NONE.HLP", window::kKeyF1, 0x5F, 0x5F, 0x5E, 0x75, nullptr);
  ChangeHelpCategory(m.pc(), 1);
  int during = -1;
  win.KeyIdleHook([&] {
    // Only the first value seen is kept, so later runs of the hook, such as those while help is
    // open, cannot replace it.
    if (during < 0) during = win.HelpCategory();
  });
  // F1 opens help, Esc closes it and k ends the box. Had F1 or Esc ended the wait, keys would be
  // left in the queue and the last check would fail.
  dev->AddKeys({window::kKeyF1, window::kKeyEsc, 'k'});  // help does not end the wait
  ShowMessageBox(m.pc(), "text", Module::kWordScan);
  EXPECT_EQ(during, 500);
  EXPECT_EQ(win.HelpCategory(), 1);
  EXPECT_EQ(dev->KeysLeft(), 0u);
}

TEST_F(HelperScreen, HelpWrappersKeepWindowError) {
  const char* const items[] = {"a", nullptr};
  dev->AddKeys({window::kKeyEsc});
  // Leaving the list with Esc sets the window error that the help wrappers must then leave
  // untouched.
  win.PickFromList(5, 5, 8, 20, window::kBoxSingle, 0x07, 0x07, 0x70, items, 0, nullptr);
  ASSERT_EQ(win.WindowError(), window::kWinEsc);
  // Nothing has been saved yet, so the restore fails; it says so in its return value only.
  EXPECT_EQ(RestoreHelpCategory(m.pc()), window::kWinStackEmpty);
  EXPECT_EQ(win.WindowError(), window::kWinEsc);
  // Saves category 0, which the final restore brings back after the change to 10.
  EXPECT_EQ(SaveHelpCategory(m.pc()), 0);
  EXPECT_EQ(ChangeHelpCategory(m.pc(), 10), 0);
  EXPECT_EQ(win.WindowError(), window::kWinEsc);
  EXPECT_EQ(RestoreHelpCategory(m.pc()), 0);
  EXPECT_EQ(win.HelpCategory(), 0);
}

TEST_F(HelperScreen, ListHooksAndRecorders) {
  struct Case {
    void (*hook)(Pc&);
    const char* title;
  } cases[] = {
      {OnSuggestionListOpen, "[ Possible Words ]"},
      {OnPersonalListOpen, "[ Personal Dictionary Entries ]"},
      {OnAccessoryListOpen, "[ Dovrant! Accessories ]"},
  };
  for (const Case& c : cases) {
    win.OpenWindow(4, 10, 18, 69, window::kBoxSingle, 0x4F, 0x47);
    c.hook(m.pc());
    EXPECT_NE(dev->Line(4).find(c.title), std::string::npos) << c.title;
    // The window's right edge is column 69, so its shadow falls on columns 70 and 71.
    EXPECT_EQ(dev->AttrLine(10).substr(70 * 2, 4), "0808");
    win.CloseWindow();
  }
  win.OpenWindow(4, 10, 18, 69, window::kBoxSingle, 0x4F, 0x47);
  OnHelpOpen(m.pc());
  EXPECT_EQ(dev->AttrLine(19).substr(12 * 2, 2), "08");

  u16 last = 0;
  const char* const items[] = {"x", "y", nullptr};
  struct Rec {
    u16 key;
    void (*recorder)(u16&);
  } recs[] = {{0x5200, OnInsKey}, {0x5300, OnDelKey}, {0x4400, OnAbortKey}};
  for (const Rec& r : recs) {
    // Cleared for each key, so a recorder that stores nothing cannot pass with the value of the
    // one before.
    last = 0;
    // The hook records the key, and the list then takes it as Enter. Down has moved the bar to "y"
    // by then, so the pick returns index 1.
    win.SetHotKey(r.key, [&, r] { r.recorder(last); }, window::kKeyEnter);
    dev->AddKeys({window::kKeyDown, r.key});
    EXPECT_EQ(win.PickFromList(5, 5, 9, 20, 0, 0x07, 0x07, 0x70, items, 0, nullptr), 1);
    EXPECT_EQ(last, r.key);
    win.SetHotKey(r.key, nullptr, 0);
  }
}

TEST_F(HelperScreen, CursorAndIdle) {
  m.pc().bios.SetCursorPosition(0x0A05);
  m.pc().bios.SetCursorShape(0x0B0C);
  u16 pos, shape;
  SaveCursor(m.pc(), &pos, &shape);
  EXPECT_EQ(pos, 0x0A05);
  EXPECT_EQ(shape, 0x0B0C);
  // Both the shape and the position are disturbed, so that the restore has to bring back each of
  // them.
  win.HideCursor();
  win.GotoRowCol(0, 0);
  RestoreCursor(m.pc(), pos, shape);
  EXPECT_EQ(m.pc().bios.CursorPosition(), 0x0A05);
  EXPECT_EQ(m.pc().bios.CursorShape(), 0x0B0C);

  int idle = 0;
  m.dos().SetIdleHook([&] { ++idle; });
  // The calls form a chain: GetKey runs the key idle hook, that calls IdleHook, and this reaches
  // the DOS idle hook that counts.
  win.KeyIdleHook([&] { IdleHook(m.pc()); });
  dev->AddKeys({'a'});
  win.GetKey();
  EXPECT_EQ(idle, 1);
}

// A shell whose server copy answers as told.
class CopyShell : public netware::Shell {
 public:
  explicit CopyShell(Pc& pc) : Shell(pc), dos_(pc.dos) {}
  u8 ServerFileCopy(u16 source, u16 destination, u32 source_offset, u32 dest_offset, u32 count,
                    u32* copied) override {
    calls.push_back({source_offset, dest_offset, count});
    // Reports success but only half the bytes, and writes none: for 777 it claims 388. A caller
    // must therefore compare the count and not rely on the status alone.
    if (!works) {
      *copied = count / 2;
      return 0;
    }
    // Copies through DOS, as the server would.
    std::vector<char> data(count);
    u16 got = 0;
    u32 pos = 0;
    // Reads from byte 0 and writes at the destination's current position, which suits requests
    // where both offsets are 0.
    dos_.Seek(source, 0, dos::kSeekSet, &pos);
    dos_.Read(source, data.data(), static_cast<u16>(count), &got);
    dos_.Write(destination, data.data(), got, &got);
    *copied = got;
    return 0;
  }
  struct Call {
    u32 source_offset, dest_offset, count;
  };
  std::vector<Call> calls;
  bool works = true;

 private:
  dos::Dos& dos_;
};

TEST(CopyFileContents, CopiesOverALongerDestinationWithTheSourcesDateAndTime) {
  pctest::TestMachine m;
  std::string source(1234, 'x');
  // Distinct first and last bytes reveal a copy that is shifted or loses an end, which a run of
  // equal letters would hide.
  source[0] = 'A';
  source[1233] = 'Z';
  m.WriteFile("C:\\SRC.TXT", source);
  // The old contents are longer than the source, so a copy that did not shorten the file would
  // leave 3766 stale bytes.
  m.WriteFile("C:\\DST.TXT", std::string(5000, 'y'));
  u16 h = 0;
  ASSERT_EQ(m.dos().Open("C:\\SRC.TXT", dos::kOpenReadWrite, &h), 0);
  // DOS keeps file times in two-second steps, so the even 6 comes back unchanged.
  m.dos().SetFileTime(h, dos::PackDate(1993, 2, 3), dos::PackTime(4, 5, 6));
  m.dos().Close(h);

  EXPECT_EQ(CopyFileContents(m.pc(), "C:\\SRC.TXT", "C:\\DST.TXT"), 0);
  EXPECT_EQ(m.ReadFile("C:\\DST.TXT"), source);
  ASSERT_EQ(m.dos().Open("C:\\DST.TXT", dos::kOpenRead, &h), 0);
  u16 date = 0, time = 0;
  m.dos().GetFileTime(h, &date, &time);
  m.dos().Close(h);
  EXPECT_EQ(date, dos::PackDate(1993, 2, 3));
  EXPECT_EQ(time, dos::PackTime(4, 5, 6));

  // A new destination is created.
  EXPECT_EQ(CopyFileContents(m.pc(), "C:\\SRC.TXT", "C:\\NEW.TXT"), 0);
  EXPECT_EQ(m.ReadFile("C:\\NEW.TXT"), source);
  // An empty source empties the destination.
  m.WriteFile("C:\\EMPTY.TXT", "");
  EXPECT_EQ(CopyFileContents(m.pc(), "C:\\EMPTY.TXT", "C:\\NEW.TXT"), 0);
  EXPECT_EQ(m.ReadFile("C:\\NEW.TXT"), "");
}

TEST(CopyFileContents, FailuresReportTheFailingStep) {
  pctest::TestMachine m;
  m.WriteFile("C:\\SRC.TXT", "source");
  m.WriteFile("C:\\RO.TXT", "read only");
  m.dos().SetAttributes("C:\\RO.TXT", dos::kAttrReadOnly);
  EXPECT_EQ(CopyFileContents(m.pc(), "C:\\SRC.TXT", "C:\\RO.TXT"), dos::kErrAccessDenied);
  EXPECT_EQ(m.ReadFile("C:\\RO.TXT"), "read only");
  EXPECT_EQ(CopyFileContents(m.pc(), "C:\\RO.TXT", "C:\\OUT.TXT"), dos::kErrAccessDenied)
      << "the source opens for reading and writing";
  // The source is opened before the destination is created, so a refused source leaves no empty
  // file behind.
  EXPECT_FALSE(m.Exists("C:\\OUT.TXT"));
  EXPECT_EQ(CopyFileContents(m.pc(), "C:\\MISSING.TXT", "C:\\SRC.TXT"), dos::kErrFileNotFound);
  // The destination's contents also survive when the source is missing.
  EXPECT_EQ(m.ReadFile("C:\\SRC.TXT"), "source");
  EXPECT_EQ(CopyFileContents(m.pc(), "C:\\SRC.TXT", "C:\\NODIR\\OUT.TXT"),
            dos::kErrPathNotFound);
}

TEST(CopyFileContents, AFullDiskIsAFailure) {
  pctest::TestMachine m;
  m.WriteFile("C:\\SRC.TXT", std::string(3000, 's'));
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // Writing past the size limit raises SIGXFSZ, which ends the process by default; ignored, it
  // lets the write fail with an error instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, since an unprivileged process could not raise a lowered hard
  // limit again.
  small.rlim_cur = 1200;
  setrlimit(RLIMIT_FSIZE, &small);
  u16 result = CopyFileContents(m.pc(), "C:\\SRC.TXT", "C:\\DST.TXT");
  // The limit and the handler are put back before any check, so that neither test output nor later
  // tests run under them.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, dos::kErrDiskFull);
  EXPECT_EQ(m.ReadFile("C:\\DST.TXT").size(), 1200u) << "left as far as it was written";
}

TEST(CopyFileContents, ServerCopyFirstThenThroughMemory) {
  pctest::TestMachine m;
  auto shell = std::make_unique<CopyShell>(m.pc());
  // The machine takes ownership of the shell in the next step; this pointer stays usable while the
  // machine holds it.
  CopyShell* s = shell.get();
  m.pc().net_ = std::move(shell);
  std::string source(777, 'q');
  m.WriteFile("C:\\SRC.TXT", source);
  m.WriteFile("C:\\DST.TXT", "old contents that are longer than nothing");

  EXPECT_EQ(CopyFileContents(m.pc(), "C:\\SRC.TXT", "C:\\DST.TXT"), 0);
  ASSERT_EQ(s->calls.size(), 1u);
  EXPECT_EQ(s->calls[0].count, 777u);
  EXPECT_EQ(s->calls[0].source_offset, 0u);
  EXPECT_EQ(s->calls[0].dest_offset, 0u);
  EXPECT_EQ(m.ReadFile("C:\\DST.TXT"), source);

  // A server copy that moves fewer bytes than asked: copied again through
  // memory from the start.
  s->works = false;
  // Emptied first, because the contents left by the successful copy would otherwise satisfy the
  // last check.
  m.WriteFile("C:\\DST.TXT", "");
  EXPECT_EQ(CopyFileContents(m.pc(), "C:\\SRC.TXT", "C:\\DST.TXT"), 0);
  // Just one more request: the fallback through memory does not ask the server again.
  EXPECT_EQ(s->calls.size(), 2u);
  EXPECT_EQ(m.ReadFile("C:\\DST.TXT"), source);
}

}  // namespace
