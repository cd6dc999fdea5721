// A test machine for WORDSCAN: the program at C:\WORDSCAN.EXE with a small
// main dictionary beside it, and a scripted keyboard that keeps a picture of
// the screen at every key read.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lexicon.h"
#include "testing/test_machine.h"
#include "window/keys.h"
#include "window/kit.h"
#include "window/scripted.h"
#include "wordscan.h"

namespace wstest {

using window::u16;

// The screen as it stood when a key was read.
struct Shot {
  std::vector<std::string> lines;  // 25 rows as UTF-8, trailing blanks removed
  std::vector<std::string> attrs;  // 25 rows of 80 hex pairs
  std::vector<std::string> raw;    // 25 rows of 80 CP437 bytes
  int cursor_row = 0, cursor_column = 0;
  bool cursor_visible = false;
  int help_category = 0;

  std::string Text() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }
  std::string Attr(int row, int column) const {
    return attrs[row].substr(static_cast<std::size_t>(column) * 2, 2);
  }
  // The CP437 bytes of a row between two columns (inclusive).
  std::string Raw(int row, int from, int to) const {
    return raw[row].substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from + 1));
  }
};

class RecordingDevice : public window::ScriptedDevice {
 public:
  explicit RecordingDevice(Pc& pc) : ScriptedDevice(pc), pc_(pc) {}
  u16 ReadKey() override {
    Shot s;
    for (int r = 0; r < window::kScreenRows; ++r) {
      s.lines.push_back(Line(r));
      s.attrs.push_back(AttrLine(r));
      s.raw.push_back(Bytes(r));
    }
    s.cursor_row = CursorRow();
    s.cursor_column = CursorColumn();
    s.cursor_visible = CursorVisible();
    s.help_category = pc_.win().HelpCategory();
    shots.push_back(std::move(s));
    if (KeysLeft() == 0) ++overruns;
    return ScriptedDevice::ReadKey();
  }
  std::vector<Shot> shots;
  int overruns = 0;  // keys read after the script ended

 private:
  Pc& pc_;
};

// Key scripts.
inline std::vector<u16> Text(const std::string& text) {
  std::vector<u16> keys;
  for (unsigned char c : text) keys.push_back(window::AsciiKey(c));
  return keys;
}
inline std::vector<u16> Join(std::initializer_list<std::vector<u16>> parts) {
  std::vector<u16> keys;
  for (const auto& p : parts) keys.insert(keys.end(), p.begin(), p.end());
  return keys;
}
constexpr u16 kEnter = window::kKeyEnter;
constexpr u16 kEsc = window::kKeyEsc;
constexpr u16 kDown = window::kKeyDown;
constexpr u16 kIns = window::kKeyIns;
constexpr u16 kDel = window::kKeyDel;
constexpr u16 kF10 = window::kKeyF10;
constexpr u16 kF1 = window::kKeyF1;
constexpr u16 kCtrlY = window::kKeyCtrlY;

// The words of the test dictionary (sorted, as the compiler takes them).
constexpr const char* kWords =
    "CAT\nFACT\nHELLO\nHELP\nJOHN\nQUOTED\nRECEIVE\nRELIEVE\nSAT\nTHE\nWORLD\n";

class WordScanTest : public ::testing::Test {
 protected:
  WordScanTest() : WordScanTest("C") {}
  explicit WordScanTest(const std::string& drives) : m(drives) {
    if (!m.pc().win_) window::AttachKit(m.pc());
    dev = std::make_shared<RecordingDevice>(m.pc());
    m.pc().bios.SetKeyDevice(dev);
    m.pc().win().SetDisplay(dev);
    MakeDictionary(kWords);
  }

  void MakeDictionary(const std::string& words) {
    lexicon::DictionaryEngine engine(m.dos());
    lexicon::SetName(engine.dictionary_name, "C:\\WORDSCAN.DIC");
    lexicon::SetName(engine.word_list_name, "C:\\WORDS.USE");
    m.WriteFile("C:\\WORDS.USE", words);
    ASSERT_EQ(lexicon::CompileDictionary(engine), 0);
  }

  // Installs the help file that the build makes beside the program.
  void InstallHelpFile() {
    std::ifstream in(WORDSCAN_HELP_FILE, std::ios::binary);
    ASSERT_TRUE(in) << WORDSCAN_HELP_FILE;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    m.WriteFile("C:\\WORDSCAN.HLP", bytes.str());
  }

  pctest::RunResult Run(const std::vector<std::string>& args, const std::vector<u16>& keys,
                        const std::vector<u16>& typed_ahead = {}) {
    dev->TypeAhead(typed_ahead);
    dev->AddKeys(keys);
    first_shot = dev->shots.size();
    dev->overruns = 0;
    std::vector<std::string> a{"WORDSCAN"};
    a.insert(a.end(), args.begin(), args.end());
    pctest::RunResult r = m.Run(SpellCheckMain, a);
    EXPECT_EQ(dev->KeysLeft(), 0u) << "keys left unread";
    EXPECT_EQ(dev->overruns, 0) << "keys read after the script ended";
    return r;
  }
  // Checks C:\MSG.TXT holding text.
  pctest::RunResult Check(const std::string& text, const std::vector<u16>& keys) {
    m.WriteFile("C:\\MSG.TXT", text);
    return Run({"C:\\MSG.TXT"}, keys);
  }

  // The screens of the last run, one per key read.
  std::vector<Shot> Shots() const {
    return std::vector<Shot>(dev->shots.begin() + static_cast<std::ptrdiff_t>(first_shot),
                             dev->shots.end());
  }
  // The first screen of the last run that shows the text.
  Shot ShotWith(const std::string& text) const {
    for (const Shot& s : Shots())
      if (s.Has(text)) return s;
    ADD_FAILURE() << "no screen shows: " << text;
    return Shot{std::vector<std::string>(25), std::vector<std::string>(25, std::string(160, '0')),
                std::vector<std::string>(25, std::string(80, ' '))};
  }
  int CountShotsWith(const std::string& text) const {
    int n = 0;
    for (const Shot& s : Shots()) n += s.Has(text);
    return n;
  }

  pctest::TestMachine m;
  std::shared_ptr<RecordingDevice> dev;
  std::size_t first_shot = 0;
};

// The message box line of a text (rows 15-18, columns 5-75, text row 0 on
// screen row 16) as CP437 bytes inside its border, trailing blanks removed.
inline std::string MessageBoxText(const Shot& s) {
  std::string inner = s.Raw(16, 6, 74);
  std::size_t first = inner.find_first_not_of(' ');
  std::size_t last = inner.find_last_not_of(' ');
  return first == std::string::npos ? "" : inner.substr(first, last - first + 1);
}

}  // namespace wstest
