// The menu file: entry lines and their environment references, section
// headers, the filter by the station's user, and the limits of the table
// and of the line buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "accessories_menu.h"
#include "dos/dos.h"
#include "testing/test_machine.h"
#include "tests/menu_fixture.h"

namespace accessories_menu {
namespace {

using testing::kIniPath;
using testing::MenuMachine;

// Builds the title the parser should give: "Editor" gets 36 blanks to reach 42, while a title of
// 46 characters stays unchanged.
std::string Padded(const std::string& title) {
  std::string t = title;
  if (t.size() < AccessoryEntry::kTitleWidth) t.resize(AccessoryEntry::kTitleWidth, ' ');
  return t;
}

// The bytes of a field after its text are zero.
bool ZeroFilled(const char* field, std::size_t size) {
  for (std::size_t i = std::strlen(field); i < size; ++i)
    if (field[i] != '\0') return false;
  return true;
}

TEST(ParseAccessoryLine, FieldsAndEnvironmentReferences) {
  // Three characters of root plus 96 make 99, the most the 100-byte program field holds beside its
  // NUL. One more 'X' is too long. Behind %TOOLS% the 96 letters follow the 7 characters of
  // C:\UTIL, which makes 103, so a line that is short in the file can still fail after expansion.
  const std::string long_dir = "C:\\" + std::string(96, 'D');  // 99 characters
  struct Case {
    const char* what;
    std::string line;
    ParseResult result;
    std::string title, program, parameters, fourth;
  } cases[] = {
      {"upper-case reference, unset one", "Editor;%TOOLS%\\EDIT.COM;%FILE%", ParseResult::kEntry,
       Padded("Editor"), "C:\\UTIL\\EDIT.COM", "", ""},
      {"the name's letter case counts", "Editor;%tools%\\EDIT.COM", ParseResult::kEntry,
       Padded("Editor"), "\\EDIT.COM", "", ""},
      {"four fields, blanks after ';' skipped, before ';' kept, the rest ignored",
       "  Files ;  FM.EXE ; -a -b ;  extra;ignored", ParseResult::kEntry, Padded("Files "),
       "FM.EXE ", "-a -b ", "extra"},
      {"a blank then ';' is an entry with an empty title", " ;PROG.EXE", ParseResult::kEntry,
       Padded(""), "PROG.EXE", "", ""},
      {"only a title", "Just a title", ParseResult::kNoEntry, "", "", "", ""},
      {"empty program field", "T;;params", ParseResult::kNoEntry, "", "", "", ""},
      {"a program that expands to nothing", "T;%NOTSET%", ParseResult::kNoEntry, "", "", "", ""},
      {"'%%' gives nothing, an unclosed name runs to the end", "T;A%%B.EXE;x%TOOLS",
       ParseResult::kEntry, Padded("T"), "AB.EXE", "xC:\\UTIL", ""},
      {"the fourth field is expanded too", "T;P;;%TOOLS%", ParseResult::kEntry, Padded("T"), "P",
       "", "C:\\UTIL"},
      {"a title of 42 characters or more is not padded", "T" + std::string(45, 't') + ";P",
       ParseResult::kEntry, "T" + std::string(45, 't'), "P", "", ""},
      {"a title is cut after 50 characters", std::string(60, 'x') + ";P", ParseResult::kEntry,
       std::string(50, 'x'), "P", "", ""},
      {"a fourth field is cut after 49 characters", "T;P;;" + std::string(60, 'f'),
       ParseResult::kEntry, Padded("T"), "P", "", std::string(49, 'f')},
      {"a program of 99 characters fits", "T;" + long_dir, ParseResult::kEntry, Padded("T"),
       long_dir, "", ""},
      {"a program of 100 characters does not", "T;" + long_dir + "X", ParseResult::kTooLong, "", "",
       "", ""},
      {"nor one that grows beyond 99 by expansion", "T;%TOOLS%" + long_dir.substr(3),
       ParseResult::kTooLong, "", "", "", ""},
      {"parameters of 49 characters fit", "T;P;" + std::string(49, 'p'), ParseResult::kEntry,
       Padded("T"), "P", std::string(49, 'p'), ""},
      {"parameters of 50 do not", "T;P;" + std::string(50, 'p'), ParseResult::kTooLong, "", "", "",
       ""},
  };
  pctest::TestMachine m;
  m.SetEnv("TOOLS", "C:\\UTIL");
  m.SetEnv("EMPTY", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccessoryEntry entry;
    // The entry starts out full of 'Z', so a byte that the parser did not clear shows up in the
    // ZeroFilled checks below.
    std::memset(&entry, 'Z', sizeof entry);
    ASSERT_EQ(ParseAccessoryLine(m.pc(), c.line.c_str(), entry), c.result);
    // For the other results only the result itself is checked; the empty expected fields in those
    // cases are never compared.
    if (c.result != ParseResult::kEntry) continue;
    EXPECT_EQ(entry.title, c.title);
    EXPECT_EQ(entry.program, c.program);
    EXPECT_EQ(entry.parameters, c.parameters);
    EXPECT_EQ(entry.fourth, c.fourth);
    EXPECT_TRUE(ZeroFilled(entry.title, sizeof entry.title));
    EXPECT_TRUE(ZeroFilled(entry.program, sizeof entry.program));
    EXPECT_TRUE(ZeroFilled(entry.parameters, sizeof entry.parameters));
    EXPECT_TRUE(ZeroFilled(entry.fourth, sizeof entry.fourth));
  }
}

TEST(ExpandEnvironmentVars, StaysWithinItsBuffers) {
  pctest::TestMachine m;
  m.SetEnv("BIG", std::string(150, 'v'));
  char out[100];
  EXPECT_FALSE(ExpandEnvironmentVars(m.pc(), "%BIG%", out, sizeof out));
  // The value has 150 characters, but the work buffer stops at 99. Here the output buffer is just
  // as large, so the limit of the expansion itself is what cuts.
  EXPECT_EQ(std::string(out), std::string(99, 'v'));
  char small[10];
  EXPECT_FALSE(ExpandEnvironmentVars(m.pc(), "ab%BIG%", small, sizeof small));
  // Now the output buffer is the tighter limit: 10 bytes hold "ab", seven of the v's and the NUL.
  EXPECT_EQ(std::string(small), "ab" + std::string(7, 'v'));
  // The unset name gives nothing, "x" is copied, "%%" is an empty name and gives nothing, and "y"
  // follows. Nothing was cut, so the result is true even though a reference had no value.
  EXPECT_TRUE(ExpandEnvironmentVars(m.pc(), "%NONE%x%%y", small, sizeof small));
  EXPECT_STREQ(small, "xy");
}

// The programs of the entries that a run of the reader keeps.
std::vector<std::string> Kept(MenuMachine& m) {
  // The run holds a table of 100 entries of 251 bytes, over 25,000 bytes, so it is put on the heap
  // rather than on the stack.
  auto run = std::make_unique<ToolMenuRun>(m.pc());
  dos::TextFile file(m.pc().dos);
  EXPECT_EQ(file.Open(kIniPath, "r", dos::kShareDenyNone), dos::kOk);
  // This closes the file, and it ends the program when no entry is kept. A menu text given to this
  // helper therefore needs at least one entry that applies.
  LoadAccessories(*run, file);
  std::vector<std::string> programs;
  for (int i = 0; i < run->table.count; ++i) programs.emplace_back(run->table.entries[i].program);
  return programs;
}

// Each section holds one entry named after it, so the list of kept programs tells which headers
// counted. The headers vary in letter case, in blanks around '=' and in having no '=' at all: for
// "[menu = sales]" the reader skips the blank, the '=' and the next blank, then takes "sales" up
// to the ']'. Lines before the first header and those under a bare [MENU] count for everyone.
const char kSections[] =
    "Before;BEFORE.EXE\n"
    "[MENU=BOB]\n"
    "Bob;BOB.EXE\n"
    "[menu = sales]\n"
    "Sales;SALES.EXE\n"
    "[MENU EVERYONE]\n"
    "Everyone;EVERYONE.EXE\n"
    "[Menu=All]\n"
    "All;ALL.EXE\n"
    "[MENU=JOE]\n"
    "Joe;JOE.EXE\n"
    "[MENU=NOBODY]\n"
    "Nobody;NOBODY.EXE\n"
    "[Colors]\n"
    "Colour;COLOUR.EXE\n"
    "[MENU]\n"
    "; a comment\n"
    "Plain;PLAIN.EXE\n";

class MenuFilter : public testing::NetworkTest {};

// BOB gets his own section by login name, and SALES and EVERYONE as groups he belongs to. ANN gets
// JOE's section because she is security-equivalent to that user, but not SALES. WSATTACHED has a
// connection with no user logged in and WSOFF has no shell, so both keep just the three entries
// meant for everyone.
TEST_F(MenuFilter, SectionsApplyByLoginNameGroupsAndEquivalences) {
  const std::vector<std::string> for_everyone = {"BEFORE.EXE", "ALL.EXE", "PLAIN.EXE"};
  struct Case {
    const char* station;
    std::vector<std::string> programs;
  } cases[] = {
      {"WSBOB", {"BEFORE.EXE", "BOB.EXE", "SALES.EXE", "EVERYONE.EXE", "ALL.EXE", "PLAIN.EXE"}},
      {"WSANN", {"BEFORE.EXE", "EVERYONE.EXE", "ALL.EXE", "JOE.EXE", "PLAIN.EXE"}},
      // Without a user, named sections apply to nobody.
      {"WSATTACHED", for_everyone},
      {"WSOFF", for_everyone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.station);
    auto m = Station(c.station);
    m->WriteIni(kSections);
    EXPECT_EQ(Kept(*m), c.programs);
  }
  // No network at all.
  MenuMachine alone;
  alone.WriteIni(kSections);
  EXPECT_EQ(Kept(alone), for_everyone);
}

TEST(MenuFile, LimitsOfTheTableAndOfLines) {
  MenuMachine m;
  std::string ini;
  // One line more than the table has slots. The reader goes on to the end of the file but skips
  // the 101st entry, so P100 is the last one kept.
  for (int i = 1; i <= 101; ++i)
    ini += "Entry " + std::to_string(i) + ";P" + std::to_string(i) + "\n";
  m.WriteIni(ini);
  std::vector<std::string> kept = Kept(m);
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front(), "P1");
  EXPECT_EQ(kept.back(), "P100");

  // A line of 149 characters is read whole; a longer one is left out, and
  // its tail never counts as a line of its own. A header keeps its
  // meaning however long its line is.
  std::string fits = "Fits;FITS.EXE;" + std::string(135, ' ');
  // The text before the blanks has 14 characters, and 135 more fill the line buffer beside its
  // NUL. The blanks follow a ';' and are skipped, so the parameters come out empty instead of too
  // long.
  ASSERT_EQ(fits.size(), 149u);
  // The header text begins right after the 149th character. If the tail were read as a separate
  // line, it would start an ignored section and "After" would be missing from the result.
  std::string too_long = "Long;LONG.EXE;" + std::string(135, ' ') + "[Colors]";
  // The first long header loses its ']' to the cut but still is no MENU header, so "Hidden" is
  // dropped. In the second the name ends at the ']' well before the cut, so "Last" is kept.
  m.WriteIni(fits + "\n" + too_long + "\nAfter;AFTER.EXE\n[OPTIONS" + std::string(200, ' ') +
             "]\nHidden;HIDDEN.EXE\n[MENU=ALL]" + std::string(200, 'x') + "\nLast;LAST.EXE\n");
  EXPECT_EQ(Kept(m), (std::vector<std::string>{"FITS.EXE", "AFTER.EXE", "LAST.EXE"}));
}

}  // namespace
}  // namespace accessories_menu
