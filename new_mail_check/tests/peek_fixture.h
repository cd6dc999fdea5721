// What the new-mail checker's tests share: inbox messages and index
// records built byte by byte, the program's texts, and a resident mail
// program that lives in the test machine's memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios/bios.h"
#include "mailbox_index.h"
#include "pc.h"

namespace new_mail_check::testing {

inline const std::string kBanner = "MAILPEEK v3.24\r\nDovrant! New Mail Checker\r\n\r\n";
inline const std::string kProgress = "Checking for New Dovrant!/MHS Electronic Mail...\r";
inline const std::string kBlank = std::string(50, ' ') + "\r";
inline const std::string kNewMail = "Dovrant!/MHS:  You Have New Electronic Mail Waiting\r\n";
inline const std::string kNoNewMail = "Dovrant!/MHS:  No New Electronic Mail\r\n";
// The whole output of a run that found new mail / none, without /Q.
inline const std::string kSaysNewMail = kBanner + kProgress + kBlank + kNewMail;
inline const std::string kSaysNoNewMail = kBanner + kProgress + kBlank + kBlank + kNoNewMail;

// An inbox message as MHS delivers it.
inline std::string Message(const std::string& headers) {
  return "SMF-70\r\nFrom: SOMEONE@HOST\r\n" + headers + "\r\n\r\nHello.\r\n";
}

// n index records; those whose numbers (from 1) are listed are new.
inline std::string Records(int n, const std::vector<int>& fresh = {}) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    mailbox_cleanup::MailboxIndexRecord r;
    r.set_message_name("MSG" + std::to_string(i));
    r.set_status('R');
    for (int f : fresh) {
      if (f == i) r.set_status(mailbox_cleanup::MailboxIndexRecord::kNewMessage);
    }
    out.append(r.bytes.data(), r.bytes.size());
  }
  return out;
}

// A resident mail program in the machine's memory: its data segment holds
// the lock handle word at 0, the wake-up flag at 10h and, when it takes
// part in the semaphore hand-off, its shared area at 20h.
class FakeResident : public bios::Resident {
 public:
  static constexpr dos::u16 kSegment = 0x3000;
  static constexpr dos::u16 kPsp = 0x2345;
  static constexpr dos::u16 kFlag = 0x10;
  static constexpr dos::u16 kArea = 0x20;

  FakeResident(Pc& pc, bool shared_area, dos::u16 psp = kPsp)
      : pc_(pc), shared_(shared_area), psp_(psp) {
    dos::Memory& m = pc.dos.Mem();
    m.SetWord(kSegment, 0, 0xFFFF);  // no lock handle yet
    m.SetByte(kSegment, kFlag, 0);
    SetName(kArea + 8, "DVM_SEM1");
    SetName(kArea + 20, "DVM_SEM2");
  }

  bool Answer(bios::Regs& regs, const std::string& name) override {
    if (regs.ax != 0xB0B1 || name.compare(0, 7, "DOVMAIL") != 0) return false;
    names.push_back(name);
    regs.ax = 0xB1B0;
    regs.ds = kSegment;
    regs.bx = kFlag;
    regs.dx = shared_ ? kArea : 0;
    regs.cx = psp_;
    return true;
  }

  void SetName(dos::u16 offset, const std::string& text) {
    dos::Memory& m = pc_.dos.Mem();
    m.SetByte(kSegment, offset, static_cast<dos::u8>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
      m.SetByte(kSegment, static_cast<dos::u16>(offset + 1 + i), static_cast<dos::u8>(text[i]));
    }
  }
  dos::u8 flag() const { return pc_.dos.Mem().Byte(kSegment, kFlag); }
  void set_flag(dos::u8 v) { pc_.dos.Mem().SetByte(kSegment, kFlag, v); }
  dos::u16 lock_handle() const { return pc_.dos.Mem().Word(kSegment, 0); }
  dos::u16 area_word(int i) const {
    return pc_.dos.Mem().Word(kSegment, static_cast<dos::u16>(kArea + 2 * i));
  }

  std::vector<std::string> names;  // every name it was called with

 private:
  Pc& pc_;
  bool shared_;
  dos::u16 psp_;
};

}  // namespace new_mail_check::testing
