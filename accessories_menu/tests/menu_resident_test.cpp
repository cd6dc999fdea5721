// Entries for resident programs: listed only while the program answers the
// wake-up call; choosing one raises its flag and gives it control once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accessories_menu.h"
#include "bios/bios.h"
#include "dos/dos.h"
#include "tests/menu_fixture.h"
#include "window/keys.h"

namespace accessories_menu {
namespace {

using testing::MenuMachine;
using window::kKeyDown;
using window::kKeyEnter;

// A resident program with a wake-up flag in its memory. It recognises its
// name only as TOOLMENU passes it (terminated right after the name), and
// answers as many calls as it is told to.
class Resident : public bios::Resident {
 public:
  static constexpr dos::u16 kSegment = 0x4000;
  static constexpr dos::u16 kFlag = 0x22;

  Resident(Pc& pc, std::string name, int answers)
      : pc_(pc), name_(std::move(name)), answers_(answers) {}

  bool Answer(bios::Regs& regs, const std::string& name) override {
    if (regs.ax != 0xB0B1 || name != name_) return false;
    calls.push_back(name);
    if (answers_ == 0) return false;
    --answers_;
    regs.ax = 0xB1B0;
    regs.ds = kSegment;
    regs.bx = kFlag;
    regs.dx = 0;
    regs.cx = 0;
    return true;
  }

  dos::u8 flag() const { return pc_.dos.Mem().Byte(kSegment, kFlag); }
  void set_flag(dos::u8 value) { pc_.dos.Mem().SetByte(kSegment, kFlag, value); }

  std::vector<std::string> calls;

 private:
  Pc& pc_;
  std::string name_;
  int answers_;
};

class ResidentEntries : public ::testing::Test {
 protected:
  std::shared_ptr<Resident> Load(int answers) {
    auto resident = std::make_shared<Resident>(m.pc(), "DOVMAIL", answers);
    m.pc().bios.RegisterResident("DOVMAIL", resident);
    return resident;
  }
  MenuMachine m;
};

TEST_F(ResidentEntries, ListedOnlyWhileTheResidentAnswers) {
  m.WriteIni("Mail;^DOVMAIL\nOther;C:\\X.EXE\n");
  m.machine().WriteFile("C:\\X.EXE", "");
  // Nobody answers: the only entry left starts at once.
  pctest::RunResult r = m.Run({});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(m.screens.empty());
  ASSERT_EQ(m.machine().Execs().size(), 1u);

  auto resident = Load(2);
  r = m.Run({}, {window::kKeyEsc});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(m.screens.size(), 1u);
  EXPECT_NE(m.screens[0].find("│ Mail "), std::string::npos);
  EXPECT_NE(m.screens[0].find("│ Other "), std::string::npos);
  EXPECT_EQ(resident->calls, std::vector<std::string>{"DOVMAIL"}) << "one probe while reading";
  EXPECT_EQ(resident->flag(), 0) << "the probe leaves the flag alone";
}

TEST_F(ResidentEntries, ChoosingOneRaisesTheFlagAndGivesControlOnce) {
  auto resident = Load(2);
  m.WriteIni("Other;X.EXE\nMail;^DOVMAIL\n");
  pctest::RunResult r = m.Run({}, {kKeyEnter});  // Mail sorts first
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(m.machine().Execs().empty());
  EXPECT_EQ(resident->flag(), 1);
  EXPECT_EQ(resident->calls.size(), 2u);
  // The menu's key wait, then the one idle call of the wake, with the menu
  // closed and the screen not cleared.
  ASSERT_EQ(m.screens.size(), 2u);
  EXPECT_EQ(m.screens[1], std::string(24, '\n'));
}

TEST_F(ResidentEntries, FlagAlreadySetStaysAndTheResidentStillGetsControl) {
  auto resident = Load(2);
  resident->set_flag(5);
  m.WriteIni("Mail;^DOVMAIL\n");
  pctest::RunResult r = m.Run({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(resident->flag(), 5);
  EXPECT_EQ(m.idle_calls, 1);
}

TEST_F(ResidentEntries, ResidentGoneWhenChosenEndsSilently) {
  auto resident = Load(1);  // answers the probe only
  m.WriteIni("Mail;^DOVMAIL\n");
  pctest::RunResult r = m.Run({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(resident->calls.size(), 2u);
  EXPECT_EQ(resident->flag(), 0);
  EXPECT_EQ(m.idle_calls, 0);
  EXPECT_TRUE(m.screens.empty()) << "no message box";
  EXPECT_TRUE(m.machine().Execs().empty());
}

}  // namespace
}  // namespace accessories_menu
