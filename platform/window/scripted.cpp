/*
 * Replays a script of key codes as the machine's keyboard and acts as the kit's display, so a test
 * can run a dialogue without a person or a terminal. ReadKey walks through keys_ with next_, and
 * KeyReady looks at the same position without moving it. The screen can be read in two ways: Line,
 * Cells, Text and the attribute getters read the kit's current model, while ShownLine reads the
 * copy taken by the last Show. The two differ while a change has been written but not yet shown.
 */
#include "window/scripted.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc.h"
#include "window/cp437.h"
#include "window/keys.h"
#include "window/kit.h"

namespace window {

namespace {
// Reads past the end of the script before the test is stopped: a program
// that ignores Esc would otherwise wait forever.
constexpr int kOverrunLimit = 1000;

// Writes one to three bytes, which covers code points up to U+FFFF. U+2500 (a horizontal line)
// becomes E2 94 80.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

std::string Cp437ToUtf8(u8 ch) {
  std::string out;
  AppendUtf8(out, kCp437[ch]);
  return out;
}

ScriptedDevice::ScriptedDevice(Pc& pc) : pc_(pc) {}

std::shared_ptr<ScriptedDevice> ScriptedDevice::Attach(Pc& pc, std::vector<u16> keys) {
  // The kit has to exist before pc.win() is used below.
  if (!pc.win_) AttachKit(pc);
  auto device = std::make_shared<ScriptedDevice>(pc);
  device->AddKeys(keys);
  pc.bios.SetKeyDevice(device);
  pc.win().SetDisplay(device);
  return device;
}

void ScriptedDevice::AddKeys(const std::vector<u16>& keys) {
  for (u16 k : keys) keys_.push_back(Entry{k, false});
}

void ScriptedDevice::AddText(const std::string& text) {
  // The unsigned loop variable keeps bytes above 0x7F from turning negative on their way to
  // AsciiKey.
  for (unsigned char c : text) keys_.push_back(Entry{AsciiKey(c), false});
}

void ScriptedDevice::TypeAhead(const std::vector<u16>& keys) {
  for (u16 k : keys) keys_.push_back(Entry{k, true});
}

u16 ScriptedDevice::ReadKey() {
  if (next_ < keys_.size()) return keys_[next_++].key;
  // The first 1000 reads past the end return 0 and the next one aborts. The count is not reset
  // when more keys are added.
  if (++overrun_ > kOverrunLimit) {
    std::fprintf(stderr, "scripted keys: the program kept reading keys after the script ended\n");
    std::abort();
  }
  return 0;
}

// Looks at the next entry alone: a typed-ahead key behind an ordinary one stays unseen until that
// one has been read.
bool ScriptedDevice::KeyReady() { return next_ < keys_.size() && keys_[next_].ahead; }

// Runs the hook once and returns, so a test's hook sees the screen just before the next scripted
// key is read.
void ScriptedDevice::WaitForKey(const std::function<void()>& idle) {
  ++idle_calls_;
  idle();
}

void ScriptedDevice::Show(const ScreenCells& cells, u16, u16) {
  ++shows_;
  std::memcpy(shown_, cells, sizeof shown_);
}

std::string ScriptedDevice::ShownLine(int row) const {
  std::string out;
  for (int c = 0; c < kScreenCols; ++c) AppendUtf8(out, kCp437[shown_[row][c].ch]);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

const Cell& ScriptedDevice::At(int row, int column) const {
  return pc_.win().Screen()[row][column];
}

std::string ScriptedDevice::Line(int row) const {
  std::string out = Cells(row, 0, kScreenCols);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string ScriptedDevice::Text() const {
  std::string out;
  for (int r = 0; r < kScreenRows; ++r) {
    if (r) out += '\n';
    out += Line(r);
  }
  return out;
}

std::string ScriptedDevice::Cells(int row, int column, int length) const {
  std::string out;
  // Stops at the right edge, so a range that runs over it gives fewer cells than asked for.
  // Trailing blanks are kept, unlike in Line.
  for (int c = column; c < column + length && c < kScreenCols; ++c)
    AppendUtf8(out, kCp437[At(row, c).ch]);
  return out;
}

std::string ScriptedDevice::Bytes(int row) const {
  std::string out;
  for (int c = 0; c < kScreenCols; ++c) out += static_cast<char>(At(row, c).ch);
  return out;
}

u8 ScriptedDevice::Char(int row, int column) const { return At(row, column).ch; }
u8 ScriptedDevice::Attr(int row, int column) const { return At(row, column).attr; }

std::string ScriptedDevice::AttrLine(int row) const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int c = 0; c < kScreenCols; ++c) {
    // Two digits per cell put column c at offset 2 * c; 0x1F gives "1F".
    u8 a = At(row, c).attr;
    out += kHex[a >> 4];
    out += kHex[a & 0xF];
  }
  return out;
}

// The position packs the row in the high byte and the column in the low one: 0x0B13 is row 11,
// column 19.
int ScriptedDevice::CursorRow() const { return pc_.bios.CursorPosition() >> 8; }
int ScriptedDevice::CursorColumn() const { return pc_.bios.CursorPosition() & 0xFF; }
bool ScriptedDevice::CursorVisible() const { return pc_.bios.CursorVisible(); }

}  // namespace window
