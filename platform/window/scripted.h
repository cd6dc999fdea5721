// The scripted device for tests: keys come from a script, the screen is read
// back from the kit's model as text lines, attributes and the cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bios/bios.h"
#include "window/display.h"

class Pc;

namespace window {

class ScriptedDevice : public bios::KeyDevice, public Display, public IdleWait {
 public:
  explicit ScriptedDevice(Pc& pc);

  // Makes a scripted device the machine's keyboard and the kit's display
  // (the kit is attached first when the machine has none).
  static std::shared_ptr<ScriptedDevice> Attach(Pc& pc, std::vector<u16> keys = {});

  // --- Keys in. Keys are handed out to key waits only; a poll (KeyPending)
  // sees a key only when it was added as typed ahead.
  void AddKeys(const std::vector<u16>& keys);
  void AddText(const std::string& text);  // each character as its key
  void TypeAhead(const std::vector<u16>& keys);
  std::size_t KeysLeft() const { return keys_.size() - next_; }

  // --- Screen out.
  // Row of the screen as UTF-8 (CP437 drawn as Unicode), trailing blanks
  // removed.
  std::string Line(int row) const;
  // All 25 rows, each as Line(), joined with '\n'.
  std::string Text() const;
  // Cells of a row as UTF-8, exactly length cells from column.
  std::string Cells(int row, int column, int length) const;
  // Raw CP437 bytes of a row (80).
  std::string Bytes(int row) const;
  u8 Char(int row, int column) const;
  u8 Attr(int row, int column) const;
  // Attributes of a row as 80 pairs of upper-case hex digits.
  std::string AttrLine(int row) const;
  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const;
  int Beeps() const { return beeps_; }
  int IdleCalls() const { return idle_calls_; }
  int Shows() const { return shows_; }
  // Row as the display last showed it (what a terminal would show now).
  std::string ShownLine(int row) const;

  // bios::KeyDevice
  u16 ReadKey() override;
  bool KeyReady() override;
  // Display
  void Show(const ScreenCells& cells, u16 cursor_position, u16 cursor_shape) override;
  void Beep() override { ++beeps_; }
  // IdleWait
  void WaitForKey(const std::function<void()>& idle) override;

 private:
  const Cell& At(int row, int column) const;

  Pc& pc_;
  struct Entry {
    u16 key;
    bool ahead;
  };
  std::vector<Entry> keys_;
  std::size_t next_ = 0;
  int overrun_ = 0;
  int beeps_ = 0;
  int idle_calls_ = 0;
  int shows_ = 0;
  ScreenCells shown_{};
};

// CP437 character as UTF-8.
std::string Cp437ToUtf8(u8 ch);

}  // namespace window
