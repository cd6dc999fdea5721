// The PC BIOS services the programs use: the keyboard service (INT 16h),
// with the hook through which resident programs answer by name, and the
// video cursor (INT 10h functions 01h, 02h, 03h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace bios {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

// Registers of a software-interrupt call.
struct Regs {
  u16 ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
};

// The keyboard behind INT 16h: 16-bit key codes, scan code high, character low.
class KeyDevice {
 public:
  virtual ~KeyDevice() = default;
  // Blocks until a key is there; 0 when the device has no more keys (a
  // script that ran out), which callers treat as Esc.
  virtual u16 ReadKey() = 0;
  virtual bool KeyReady() = 0;
};

// A resident program that hooks INT 16h. It sees the request registers
// and the name the caller passed at DS:DI; it answers by changing regs.
class Resident {
 public:
  virtual ~Resident() = default;
  virtual bool Answer(Regs& regs, const std::string& name_at_di) = 0;
  // The host process that a resident's DOS process (its PSP, as answered)
  // runs in; 0 when it answered from no process of its own.
  virtual int HostProcess(u16 psp) const {
    (void)psp;
    return 0;
  }
};

class Bios {
 public:
  // --- Keyboard.
  void SetKeyDevice(std::shared_ptr<KeyDevice> device) { keys_ = std::move(device); }
  KeyDevice* Keys() { return keys_.get(); }
  u16 ReadKey();    // 00h
  bool KeyReady();  // 01h

  // --- Residents answering INT 16h.
  void RegisterResident(const std::string& key, std::shared_ptr<Resident> resident);
  void RemoveResident(const std::string& key);
  // Offers the call to every resident; true when one answered.
  bool CallKeyboardHook(Regs& regs, const std::string& name_at_di);
  // The host process of a resident's DOS process; 0 when no resident runs
  // in a process of its own under that PSP.
  int ResidentHostProcess(u16 psp) const;

  // --- Video cursor, display page 0.
  u16 CursorPosition() const { return position_; }  // row high, column low
  u16 CursorShape() const { return shape_; }        // start line high, end line low
  void SetCursorPosition(u16 dx) { position_ = dx; }
  void SetCursorShape(u16 cx) { shape_ = cx; }
  bool CursorVisible() const { return (shape_ & 0x2000) == 0; }

 private:
  std::shared_ptr<KeyDevice> keys_;
  std::map<std::string, std::shared_ptr<Resident>> residents_;
  u16 position_ = 0;
  u16 shape_ = 0x0607;
};

}  // namespace bios
