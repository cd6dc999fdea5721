// A test machine for the two editors: MV on C:\, the MHS tree under it, a
// scripted keyboard that keeps a picture of the screen at every key read,
// and builders for directory records and files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "directory_record.h"
#include "nickname_editor.h"
#include "testing/test_machine.h"
#include "user_editor.h"
#include "window/keys.h"
#include "window/kit.h"
#include "window/scripted.h"

namespace edtest {

using mhs::DirectoryRecord;

// The screen as it stood when a key was read.
struct Shot {
  std::vector<std::string> lines;  // 25 rows, trailing blanks removed
  std::vector<std::string> attrs;  // 25 rows of 80 hex pairs
  std::vector<std::string> raw;    // 25 rows of 80 CP437 bytes
  int cursor_row = 0, cursor_column = 0;
  bool cursor_visible = false;

  std::string Text() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }
  // CP437 bytes of a row from a column on, trailing blanks removed.
  std::string At(int row, int column, int length = 80) const {
    std::string s =
        raw[row].substr(static_cast<std::size_t>(column), static_cast<std::size_t>(length));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The attribute of one cell.
  std::string Attr(int row, int column) const {
    return attrs[row].substr(static_cast<std::size_t>(column) * 2, 2);
  }
};

class RecordingDevice : public window::ScriptedDevice {
 public:
  explicit RecordingDevice(Pc& pc) : ScriptedDevice(pc) {}
  window::u16 ReadKey() override {
    Shot s;
    for (int r = 0; r < window::kScreenRows; ++r) {
      s.lines.push_back(Line(r));
      s.attrs.push_back(AttrLine(r));
      s.raw.push_back(Bytes(r));
    }
    s.cursor_row = CursorRow();
    s.cursor_column = CursorColumn();
    s.cursor_visible = CursorVisible();
    shots.push_back(std::move(s));
    return ScriptedDevice::ReadKey();
  }
  std::vector<Shot> shots;
};

// A key script; Mark names the screen at which the next key is read.
class Keys {
 public:
  Keys& Key(window::u16 k) {
    keys_.push_back(k);
    return *this;
  }
  Keys& Text(const std::string& text) {
    for (unsigned char c : text) keys_.push_back(window::AsciiKey(c));
    return *this;
  }
  Keys& Enter() { return Key(window::kKeyEnter); }
  Keys& CtrlEnter() { return Key(window::kKeyCtrlEnter); }
  Keys& Esc() { return Key(window::kKeyEsc); }
  Keys& Ins() { return Key(window::kKeyIns); }
  Keys& Del() { return Key(window::kKeyDel); }
  Keys& Down(int n = 1) {
    for (int i = 0; i < n; ++i) Key(window::kKeyDown);
    return *this;
  }
  Keys& Home() { return Key(window::kKeyHome); }
  Keys& Add(const Keys& more) {
    for (const auto& [n, at] : more.marks_) marks_.emplace_back(n, keys_.size() + at);
    keys_.insert(keys_.end(), more.keys_.begin(), more.keys_.end());
    return *this;
  }
  Keys& Mark(const std::string& name) {
    marks_.emplace_back(name, keys_.size());
    return *this;
  }
  const std::vector<window::u16>& keys() const { return keys_; }
  std::size_t MarkAt(const std::string& name) const {
    for (const auto& [n, at] : marks_)
      if (n == name) return at;
    ADD_FAILURE() << "no mark " << name;
    return 0;
  }

 private:
  std::vector<window::u16> keys_;
  std::vector<std::pair<std::string, std::size_t>> marks_;
};

// --- Records.
inline DirectoryRecord Header(mhs::u8 type = 0) {
  DirectoryRecord r;
  r.set_type(type);
  return r;
}
inline DirectoryRecord User(const std::string& name, const std::string& full = "Full Name",
                            const std::string& password = "PW") {
  return DirectoryRecord::User(name, full, password);
}
inline DirectoryRecord Nick(const std::string& name, const std::string& address = "X@HOST",
                            const std::string& comment = "Comment") {
  return DirectoryRecord::Nickname(name, comment, address);
}
inline DirectoryRecord Other(const std::string& name) {
  DirectoryRecord r;
  r.set_type(mhs::kTypeOtherName);
  r.SetText(mhs::kName, name);
  return r;
}
// A record with bytes that a rebuilt record would not have, to show that it
// was copied verbatim.
inline DirectoryRecord Marked(DirectoryRecord r, mhs::u8 mark) {
  r.data()[120] = mark;
  r.data()[127] = mark;
  return r;
}

inline std::string FileBytes(const std::vector<DirectoryRecord>& records) {
  std::string s;
  for (const auto& r : records) s.append(reinterpret_cast<const char*>(r.data()), 128);
  return s;
}

// The records of a file, for readable failure messages.
inline std::string Describe(const std::string& bytes) {
  std::string s;
  for (std::size_t at = 0; at < bytes.size(); at += 128) {
    auto r = DirectoryRecord::FromBytes(reinterpret_cast<const mhs::u8*>(bytes.data()) + at,
                                        std::min<std::size_t>(128, bytes.size() - at));
    s += "[" + std::to_string(r.type()) + " " + r.name() + "]";
  }
  return s;
}

constexpr const char* kBook = "C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB";
constexpr const char* kPublic = "C:\\MHS\\MAIL\\PUBLIC\\";

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    if (!m.pc().win_) window::AttachKit(m.pc());
    dev = std::make_shared<RecordingDevice>(m.pc());
    m.pc().bios.SetKeyDevice(dev);
    m.pc().win().SetDisplay(dev);
    m.SetEnv("MV", "C:\\");
    m.MakeDir("C:\\MHS\\MAIL\\PUBLIC");
    m.MakeDir("C:\\MHS\\MAIL\\USERS");
  }

  void WriteBook(const std::vector<DirectoryRecord>& records, const char* path = kBook) {
    m.WriteFile(path, FileBytes(records));
  }
  std::string Book(const char* path = kBook) { return m.ReadFile(path); }

  pctest::RunResult Run(ProgramMain main, const std::vector<std::string>& args, const Keys& keys) {
    keys_ = keys;
    dev->AddKeys(keys.keys());
    first_shot_ = dev->shots.size();
    pctest::RunResult r = m.Run(main, args);
    EXPECT_EQ(dev->KeysLeft(), 0u) << "keys left unread";
    return r;
  }
  pctest::RunResult UserRoll(const Keys& keys, const std::vector<std::string>& args = {}) {
    std::vector<std::string> a{"USERROLL"};
    a.insert(a.end(), args.begin(), args.end());
    return Run(UserDirectoryEditorMain, a, keys);
  }
  pctest::RunResult Aliased(const Keys& keys, const std::vector<std::string>& args = {}) {
    std::vector<std::string> a{"ALIASED"};
    a.insert(a.end(), args.begin(), args.end());
    return Run(NicknameEditorMain, a, keys);
  }

  // The screen when the key at the mark was read.
  const Shot& At(const std::string& mark) {
    static const Shot kNone;
    std::size_t i = first_shot_ + keys_.MarkAt(mark);
    if (i >= dev->shots.size()) {
      ADD_FAILURE() << "the program read no key at mark " << mark;
      return kNone;
    }
    return dev->shots[i];
  }

  pctest::TestMachine m;
  std::shared_ptr<RecordingDevice> dev;
  Keys keys_;
  std::size_t first_shot_ = 0;
};

}  // namespace edtest
