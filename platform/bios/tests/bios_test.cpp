// The keyboard service with its residents, and the cursor.
#include <gtest/gtest.h>

#include <deque>

#include "bios/bios.h"

namespace {

// Stands in for a resident and claims a call by AX and name prefix; a refusal leaves the registers
// untouched for whoever is asked next.
class FakeResident : public bios::Resident {
 public:
  explicit FakeResident(std::string name) : name_(std::move(name)) {}
  bool Answer(bios::Regs& regs, const std::string& name_at_di) override {
    // Counted before the check, so refused offers count too.
    ++calls;
    // A longer name matches by its start: DOVMAILJSMITH is taken by DOVMAIL. A name shorter than
    // name_ never matches.
    if (regs.ax != 0xB0B1 || name_at_di.compare(0, name_.size(), name_) != 0) return false;
    regs.ax = 0xB1B0;
    regs.bx = 0x0042;
    return true;
  }
  int calls = 0;

 private:
  std::string name_;
};

class ListKeys : public bios::KeyDevice {
 public:
  bios::u16 ReadKey() override {
    // An empty queue gives 0, the same value the BIOS returns without a device.
    if (keys.empty()) return 0;
    bios::u16 k = keys.front();
    keys.pop_front();
    return k;
  }
  bool KeyReady() override { return !keys.empty(); }
  std::deque<bios::u16> keys;
};

TEST(Bios, ResidentsAnswerByName) {
  bios::Bios b;
  bios::Regs regs;
  regs.ax = 0xB0B1;
  EXPECT_FALSE(b.CallKeyboardHook(regs, "DOVMAIL"));
  EXPECT_EQ(regs.ax, 0xB0B1);
  auto mail = std::make_shared<FakeResident>("DOVMAIL");
  auto other = std::make_shared<FakeResident>("CALENDAR");
  b.RegisterResident("DOVMAIL", mail);
  b.RegisterResident("CALENDAR", other);
  EXPECT_TRUE(b.CallKeyboardHook(regs, "DOVMAILJSMITH"));
  EXPECT_EQ(regs.ax, 0xB1B0);
  EXPECT_EQ(regs.bx, 0x0042);
  // The last answer left 0xB1B0 in AX, which would be refused whatever the name.
  regs = bios::Regs();
  regs.ax = 0xB0B1;
  EXPECT_FALSE(b.CallKeyboardHook(regs, "NOBODY"));
  // Two offers for each of the two calls since registration; CALENDAR was asked about
  // DOVMAILJSMITH too.
  EXPECT_EQ(mail->calls + other->calls, 4);
  b.RemoveResident("DOVMAIL");
  // AX is still 0xB0B1 after the refusal, so only the removal explains this one.
  EXPECT_FALSE(b.CallKeyboardHook(regs, "DOVMAIL"));
}

TEST(Bios, KeyboardAndCursor) {
  bios::Bios b;
  EXPECT_EQ(b.ReadKey(), 0);  // no device: reads as end of input
  EXPECT_FALSE(b.KeyReady());
  auto keys = std::make_shared<ListKeys>();
  keys->keys = {0x3B00, 0x011B};
  b.SetKeyDevice(keys);
  EXPECT_TRUE(b.KeyReady());
  EXPECT_EQ(b.ReadKey(), 0x3B00);
  EXPECT_EQ(b.ReadKey(), 0x011B);
  EXPECT_FALSE(b.KeyReady());

  EXPECT_TRUE(b.CursorVisible());
  b.SetCursorPosition(0x1840);
  b.SetCursorShape(0x2000);  // bit 13: no cursor
  EXPECT_EQ(b.CursorPosition(), 0x1840);
  EXPECT_FALSE(b.CursorVisible());
  // 0x0607 has bit 13 clear, so the cursor shows again.
  b.SetCursorShape(0x0607);
  EXPECT_TRUE(b.CursorVisible());
}

}  // namespace
