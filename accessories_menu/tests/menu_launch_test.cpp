// Whole runs of TOOLMENU: the start-up failures, the sorted menu, the
// program that replaces the menu (directly, through the command
// interpreter, or the interpreter itself), a start that fails, and help.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "accessories_menu.h"
#include "testing/held_lock.h"
#include "tests/menu_fixture.h"
#include "window/keys.h"

namespace accessories_menu {
namespace {

using testing::MenuMachine;
using window::kKeyDown;
using window::kKeyEnter;
using window::kKeyEsc;
using window::kKeyF1;

constexpr window::u16 kAnyKey = 0x3920;  // the space bar

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The two text rows of TOOLMENU's message box (rows 16 and 17, columns
// 2-77) with the text centred in the first.
std::string MessageBox(const std::string& text) {
  // An odd remainder goes to the right: the 25 characters of the key prompt get 24 blanks before
  // them and 25 after.
  auto centred = [](const std::string& t) {
    int left = (74 - static_cast<int>(t.size())) / 2;
    std::string row = std::string(left, ' ') + t;
    row.resize(74, ' ');
    return "  ║" + row + "║";
  };
  return centred(text) + "\n" + centred("Press any key to continue") + "\n";
}

// Rows count from 0. A row beyond the end of the recorded text gives an empty string, not a
// failure.
std::string Row(const std::string& screen, int row) {
  std::istringstream in(screen);
  std::string line;
  for (int r = 0; std::getline(in, line); ++r)
    if (r == row) return line;
  return "";
}

std::string Rows(const std::string& screen, int row, int count) {
  std::string out;
  for (int r = row; r < row + count; ++r) out += Row(screen, r) + "\n";
  return out;
}

class MenuRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the program runs, so that they are the values it saves at its start.
    // ExpectCursorRestored looks for the same two numbers afterwards.
    m.pc().bios.SetCursorPosition(0x0A05);
    m.pc().bios.SetCursorShape(0x0B0C);
  }
  void ExpectCursorRestored() {
    EXPECT_EQ(m.pc().bios.CursorPosition(), 0x0A05);
    EXPECT_EQ(m.pc().bios.CursorShape(), 0x0B0C);
  }
  std::string Host(const std::string& dos_path) { return m.machine().HostPath(dos_path); }

  MenuMachine m;
};

TEST_F(MenuRun, MenuFileThatDoesNotOpen) {
  // No menu file has been written, so the open fails. The one key closes the message box, which is
  // the only key wait and thus the only recorded screen.
  pctest::RunResult r = m.Run({}, {kAnyKey});
  EXPECT_EQ(r.code, 255);
  ASSERT_EQ(m.screens.size(), 1u);
  EXPECT_EQ(Rows(m.screens[0], 16, 2),
            MessageBox("Error opening Init file:  C:\\DOVRANT\\TOOLMENU.INI"));
  // The text of 25 empty rows joined by newlines is 24 newlines.
  EXPECT_EQ(m.device().Text(), std::string(24, '\n')) << "the box is gone";
  ExpectCursorRestored();

  // A name on the command line is used as it was typed.
  r = m.Run({"c:\\menus\\sales.ini"}, {kAnyKey});
  EXPECT_EQ(r.code, 255);
  ASSERT_EQ(m.screens.size(), 1u);
  EXPECT_EQ(Rows(m.screens[0], 16, 2),
            MessageBox("Error opening Init file:  c:\\menus\\sales.ini"));
  EXPECT_TRUE(m.machine().Execs().empty());
  EXPECT_EQ(r.out + r.err, "");
}

// A read of the menu file that fails (a range another station has locked)
// is no end of the file: the menu it would give is unknown, so none is shown
// and nothing is started.
TEST_F(MenuRun, MenuFileThatCannotBeReadWhole) {
  // All the entries are in an ignored section, so a reader that took the failed read for the end
  // of the file would report "No Accessories Defined!". The text has 690 characters, 10 for the
  // header and 17 for each of the 40 lines, so position 600 lies inside it.
  std::string ini = "[OPTIONS]\n";
  for (int i = 0; i < 40; ++i) ini += "Tool " + std::to_string(10 + i) + ";TOOL.EXE\n";
  m.WriteIni(ini);
  pctest::HeldLock lock(m.machine(), "C:\\DOVRANT\\TOOLMENU.INI", 600, 1);
  // If the lock were not held, the file would read to its end and the test would check something
  // else.
  ASSERT_TRUE(lock.held());
  pctest::RunResult r = m.Run({}, {kAnyKey});
  EXPECT_EQ(r.code, 255);
  ASSERT_EQ(m.screens.size(), 1u);
  EXPECT_EQ(Rows(m.screens[0], 16, 2),
            MessageBox("Error opening Init file:  C:\\DOVRANT\\TOOLMENU.INI"));
  ExpectCursorRestored();
  EXPECT_TRUE(m.machine().Execs().empty());
}

TEST_F(MenuRun, NoEntryForThisUser) {
  // The named section finds no user on a machine without a network, and [OPTIONS] is not a MENU
  // header, so each line is passed over and the table stays empty.
  m.WriteIni("[MENU=SOMEBODY]\nTheirs;THEIRS.EXE\n[OPTIONS]\nColour;C.EXE\n;Comment;X.EXE\n");
  pctest::RunResult r = m.Run({}, {kAnyKey});
  EXPECT_EQ(r.code, 255);
  ASSERT_EQ(m.screens.size(), 1u);
  EXPECT_EQ(Rows(m.screens[0], 16, 2), MessageBox("No Accessories Defined!"));
  ExpectCursorRestored();
  EXPECT_TRUE(m.machine().Execs().empty());
}

TEST_F(MenuRun, MenuIsSortedAndEscLeavesWithoutStartingAnything) {
  // The order expected below depends on folding to lower case: '_' comes before 'a' in ASCII but
  // after 'Z', so "_tools" would land behind "zeta" if letters were folded to upper case. Digits
  // come before both.
  m.WriteIni("zeta;Z.EXE\nAlpha;A.EXE\n_tools;T.EXE\n9 lives;N.EXE\n");
  pctest::RunResult r = m.Run({}, {kKeyEsc});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(m.machine().Execs().empty());
  ExpectCursorRestored();
  EXPECT_EQ(m.device().Text(), std::string(24, '\n'));

  ASSERT_EQ(m.screens.size(), 1u);
  const std::string& menu = m.screens[0];
  // One blank, the 42 characters of the padded title and two more blanks fill the 45 columns
  // between the borders.
  auto item = [](const std::string& title) {
    std::string t = title;
    t.resize(42, ' ');
    return "│ " + t + "  │";
  };
  EXPECT_EQ(Row(menu, 4).substr(0, 30), std::string(30, ' '));
  EXPECT_NE(Row(menu, 4).find("─[ Dovrant! Accessories ]─"), std::string::npos);
  // Reads one row more than there are entries; the blank fifth row shows that the list stops at
  // the null pointer.
  std::string items = Rows(menu, 5, 5);
  EXPECT_EQ(items, std::string(30, ' ') + item("9 lives") + "\n" + std::string(30, ' ') +
                       item("_tools") + "\n" + std::string(30, ' ') + item("Alpha") + "\n" +
                       std::string(30, ' ') + item("zeta") + "\n" + std::string(30, ' ') +
                       item("") + "\n");
  EXPECT_EQ(Row(menu, 18).substr(30), "└" + Repeat("─", 45) + "┘");
}

TEST_F(MenuRun, MenuAttributes) {
  m.WriteIni("One;A.EXE\nTwo;B.EXE\n");
  window::ScriptedDevice& dev = m.device();
  std::string bar, item, border, shadow;
  // The colours have to be read while the program waits for its key, because the menu is gone from
  // the screen once Run returns.
  m.pc().dos.SetIdleHook([&] {
    // Each cell takes two hex digits, so offset 62 is column 31, the first one inside the border,
    // and 90 digits cover the 45 columns of an item. Offset 60 below is the border in column 30.
    bar = dev.AttrLine(5).substr(62, 90);
    item = dev.AttrLine(6).substr(62, 90);
    border = dev.AttrLine(4).substr(60, 2);
    // Row 19 lies just under the menu's last row, 18, and columns 77 and 78 just right of its last
    // column, 76.
    shadow = dev.AttrLine(19).substr(64, 2) + dev.AttrLine(10).substr(154, 4);
  });
  EXPECT_EQ(m.Run({}, {kKeyEsc}).code, 0);
  EXPECT_EQ(bar, Repeat("74", 45));
  EXPECT_EQ(item, Repeat("4F", 45));
  EXPECT_EQ(border, "4F");
  EXPECT_EQ(shadow, "080808");
}

TEST_F(MenuRun, ChosenProgramReplacesTheMenu) {
  m.machine().WriteFile("C:\\UTIL\\EDIT.COM", "");
  m.machine().WriteFile("C:\\UTIL\\LIST.EXE", "");
  m.machine().SetEnv("TOOLS", "C:\\UTIL");
  m.WriteIni("List Files   ;%TOOLS%\\list.exe;/w  *.TXT\nEditor;%TOOLS%\\EDIT.COM\n");
  // Sorting puts "Editor" first although it comes second in the file, so one step down reaches
  // "List Files".
  pctest::RunResult r = m.Run({}, {kKeyDown, kKeyEnter});
  EXPECT_EQ(r.code, 0);
  // The title has three blanks of its own before the ';' and then the padding; both are stripped
  // for this line.
  EXPECT_EQ(r.out, "Executing List Files...\n");
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(m.machine().Execs().size(), 1u);
  const pctest::ExecCall& call = m.machine().Execs()[0];
  EXPECT_EQ(call.host_program, Host("C:\\UTIL\\LIST.EXE"));
  EXPECT_EQ(call.args, (std::vector<std::string>{"C:\\UTIL\\LIST.EXE", "/w", "*.TXT"}));
  // The screen was cleared for the program, the cursor at the top left.
  EXPECT_EQ(m.device().Text(), std::string(24, '\n'));
  EXPECT_EQ(m.device().AttrLine(12), Repeat("07", 80));
  EXPECT_EQ(m.pc().bios.CursorPosition(), 0);
}

TEST_F(MenuRun, SingleEntryStartsWithoutMenu) {
  m.machine().WriteFile("C:\\BIN\\CALC.EXE", "");
  // The entry names neither a directory nor an extension, so the program must be found through
  // PATH. Its first argument remains the name from the entry in upper case, not the path that was
  // found.
  m.machine().SetEnv("PATH", "C:\\DOS;C:\\BIN");
  m.WriteIni("[MENU=ALL]\nCalculator;calc\n");
  // No keys are supplied, since a single entry opens no menu that would wait for one.
  pctest::RunResult r = m.Run({});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(m.screens.empty()) << "no key was awaited";
  EXPECT_EQ(r.out, "Executing Calculator...\n");
  ASSERT_EQ(m.machine().Execs().size(), 1u);
  EXPECT_EQ(m.machine().Execs()[0].host_program, Host("C:\\BIN\\CALC.EXE"));
  EXPECT_EQ(m.machine().Execs()[0].args, std::vector<std::string>{"CALC"});
}

TEST_F(MenuRun, BatchFilesRunThroughTheCommandInterpreter) {
  m.machine().WriteFile("C:\\DOS\\COMMAND.COM", "");
  m.machine().WriteFile("C:\\UTIL\\menu.bat", "");
  m.machine().SetEnv("COMSPEC", "C:\\DOS\\COMMAND.COM");
  // The second entry is there to make the menu appear; with "Batch" alone, the Enter key would not
  // be needed. The mixed-case extension checks that the name is folded before it is searched for
  // ".BAT".
  m.WriteIni("Batch;c:\\util\\menu.Bat;one two\nOther;X.EXE\n");
  pctest::RunResult r = m.Run({}, {kKeyEnter});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(m.machine().Execs().size(), 1u);
  EXPECT_EQ(m.machine().Execs()[0].host_program, Host("C:\\DOS\\COMMAND.COM"));
  EXPECT_EQ(
      m.machine().Execs()[0].args,
      (std::vector<std::string>{"C:\\DOS\\COMMAND.COM", "/C", "C:\\UTIL\\MENU.BAT", "one", "two"}));

  // Without COMSPEC the host's shell runs the batch file's host file.
  m.machine().UnsetEnv("COMSPEC");
  r = m.Run({}, {kKeyEnter});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(m.machine().Execs().size(), 2u);
  EXPECT_EQ(m.machine().Execs()[1].host_program, "/bin/sh");
  EXPECT_EQ(m.machine().Execs()[1].args,
            (std::vector<std::string>{"/bin/sh", Host("C:\\UTIL\\menu.bat"), "one", "two"}));

  // An interpreter that cannot be started: the message box.
  m.machine().SetEnv("COMSPEC", "C:\\DOS\\GONE.COM");
  // Enter picks the entry and the other key closes the error box, hence two recorded screens. The
  // count of started programs stays at the two from the runs above.
  r = m.Run({}, {kKeyEnter, kAnyKey});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(m.screens.size(), 2u);
  EXPECT_EQ(Rows(m.screens[1], 16, 2), MessageBox("Error executing C:\\UTIL\\MENU.BAT"));
  EXPECT_EQ(m.machine().Execs().size(), 2u);
}

TEST_F(MenuRun, CommandInterpreterEntry) {
  m.machine().WriteFile("C:\\DOS\\COMMAND.COM", "");
  m.machine().SetEnv("COMSPEC", "C:\\DOS\\COMMAND.COM");
  // Written in lower case, the path matches COMSPEC only without regard to letter case. The match
  // replaces the "Executing" line with the hint about EXIT.
  m.WriteIni("DOS Prompt;c:\\dos\\command.com\n");
  pctest::RunResult r = m.Run({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Type EXIT to return to Dovrant! E-Mail...\n\n");
  ASSERT_EQ(m.machine().Execs().size(), 1u);
  EXPECT_EQ(m.machine().Execs()[0].args, std::vector<std::string>{"C:\\DOS\\COMMAND.COM"});
}

TEST_F(MenuRun, ProgramThatCannotBeStarted) {
  m.WriteIni("Nothing There ;c:\\nowhere\\gone.exe;-x\nSecond;X.EXE\n");
  pctest::RunResult r = m.Run({}, {kKeyEnter, kAnyKey});
  EXPECT_EQ(r.code, 255);
  // The line is written before the start is tried, so it appears even though the program is not
  // found.
  EXPECT_EQ(r.out, "Executing Nothing There...\n");
  EXPECT_TRUE(m.machine().Execs().empty());
  ASSERT_EQ(m.screens.size(), 2u);
  // The screen was cleared before the box opened over it.
  EXPECT_EQ(Rows(m.screens[1], 0, 15), std::string(15, '\n'));
  EXPECT_EQ(Rows(m.screens[1], 16, 2), MessageBox("Error executing C:\\NOWHERE\\GONE.EXE"));

  // A program that is there but does not start (not enough memory).
  m.machine().WriteFile("C:\\NOWHERE\\GONE.EXE", "");
  // This time the file exists, so the attempt is recorded as one call and fails afterwards. The
  // message is the same as for a missing file.
  m.machine().SetExecResult(8);
  r = m.Run({}, {kKeyEnter, kAnyKey});
  EXPECT_EQ(r.code, 255);
  ASSERT_EQ(m.screens.size(), 2u);
  EXPECT_EQ(Rows(m.screens[1], 16, 2), MessageBox("Error executing C:\\NOWHERE\\GONE.EXE"));
  EXPECT_EQ(m.machine().Execs().size(), 1u);
}

std::string ReadHostFile(const std::string& path) {
  // Binary mode hands the bytes on unchanged. A file that cannot be opened gives an empty string,
  // which the callers check for first.
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(MenuRun, HelpOfTheMenu) {
  std::string help = ReadHostFile(TOOLMENU_HELP_FILE);
  ASSERT_FALSE(help.empty());
  m.machine().WriteFile("C:\\DOVRANT\\TOOLMENU.HLP", help);
  m.WriteIni("One;A.EXE\nTwo;B.EXE\n");
  // F1 opens help over the menu, the first Esc closes it and the second leaves the menu. That
  // makes three key waits: menu, help, and menu again.
  pctest::RunResult r = m.Run({}, {kKeyF1, kKeyEsc, kKeyEsc});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(m.screens.size(), 3u);
  const std::string& shown = m.screens[1];
  EXPECT_NE(Row(shown, 3).find("[ Help ]"), std::string::npos);
  EXPECT_NE(Row(shown, 4).find("Dovrant! Accessories"), std::string::npos);
  EXPECT_EQ(m.screens[2], m.screens[0]) << "the menu is as it was after help";
}

TEST_F(MenuRun, SampleMenuFileLoads) {
  std::string sample = ReadHostFile(TOOLMENU_SAMPLE_INI);
  ASSERT_FALSE(sample.empty());
  m.WriteIni(sample);
  m.machine().SetEnv("COMSPEC", "C:\\DOS\\COMMAND.COM");
  pctest::RunResult r = m.Run({}, {kKeyEsc});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(m.screens.size(), 1u);
  // Without a network only the entries for everybody apply; the resident
  // mail program is not loaded.
  std::string titles;
  // Reads one row beyond the three expected titles, so an additional entry would show up in the
  // blank last part.
  for (int row = 5; row <= 8; ++row) {
    std::string line = Row(m.screens[0], row);
    // The border character takes three bytes in UTF-8 and the blank one, so the title begins four
    // bytes after the match.
    titles += line.substr(line.find("│ ") + 4, 16) + "|";
  }
  EXPECT_EQ(titles, "Calculator      |Command Prompt  |Text Editor     |                |");
}

}  // namespace
}  // namespace accessories_menu
