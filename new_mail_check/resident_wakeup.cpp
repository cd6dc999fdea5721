#include "resident_wakeup.h"

#include <array>
#include <string>

#include "fixed_text.h"
#include "netware/shell.h"
#include "pc.h"

namespace new_mail_check {

namespace {

constexpr u8 kSemaphoreInitialValue = 127;

// The first seek-and-read offsets of the lock file that cannot be read
// because another station holds them locked are passed over; any other
// failure ends the search.
constexpr u16 kLockedByOther = dos::kErrLockViolation;

// A length-prefixed semaphore name from the resident's shared area.
std::array<u8, 256> SemaphoreName(dos::Memory& memory, u16 segment, u16 offset) {
  std::array<u8, 256> name{};
  name[0] = memory.Byte(segment, offset);
  for (unsigned i = 1; i <= name[0]; ++i) {
    name[i] = memory.Byte(segment, static_cast<u16>(offset + i));
  }
  return name;
}

void StoreHandle(dos::Memory& memory, u16 segment, u16 offset, u32 handle) {
  memory.SetWord(segment, offset, static_cast<u16>(handle >> 16));
  memory.SetWord(segment, static_cast<u16>(offset + 2), static_cast<u16>(handle & 0xFFFF));
}

// True when the resident's lock handle can still be read: the resident
// holds its slot already.
bool HoldsLockSlot(dos::Dos& dos, u16 handle) {
  u32 position = 0;
  dos.Seek(handle, 0, dos::kSeekSet, &position);
  u8 status = 0;
  if (dos.IoctlInputStatus(handle, &status) != dos::kOk) return false;
  u8 byte = 0;
  u16 got = 0;
  return dos.Read(handle, &byte, 1, &got) != dos::kErrInvalidHandle;
}

// Opens the lock file for reading, deny none; creates it with 2048 bytes
// first when it does not open.
bool OpenLockFile(dos::Dos& dos, const char* path, u16* handle) {
  constexpr u8 kMode = dos::kOpenRead | dos::kShareDenyNone;
  if (dos.Open(path, kMode, handle) == dos::kOk) return true;
  u16 created = 0;
  if (dos.Create(path, 0, &created) != dos::kOk) return false;
  static const std::array<char, kLockFileSize> kZeros{};
  u16 written = 0;
  dos.Write(created, kZeros.data(), kLockFileSize, &written);
  dos.Close(created);
  return dos.Open(path, kMode, handle) == dos::kOk;
}

}  // namespace

ResidentAnswer ResidentWakeup(Pc& pc, const char* name, u16 cx, u16 dx) {
  bios::Regs regs;
  regs.ax = kWakeupRequest;
  regs.ds = regs.es = pc.dos.OwnPsp();
  regs.di = 0;
  regs.cx = cx;
  regs.dx = dx;
  pc.bios.CallKeyboardHook(regs, std::string(name, TextLength(name)));
  ResidentAnswer answer;
  if (regs.ax != kWakeupAnswer) return answer;
  answer.answered = true;
  answer.segment = regs.ds;
  answer.flag = regs.bx;
  answer.shared_area = regs.dx;
  answer.psp = regs.cx;
  return answer;
}

u8 WakeupFlag(Pc& pc, const ResidentAnswer& answer) {
  return pc.dos.Mem().Byte(answer.segment, answer.flag);
}

void SetWakeupFlag(Pc& pc, const ResidentAnswer& answer, u8 value) {
  pc.dos.Mem().SetByte(answer.segment, answer.flag, value);
}

void OpenResidentSemaphores(Pc& pc, const char* name) {
  ResidentAnswer answer = ResidentWakeup(pc, name, 0, 0);
  if (!answer.answered || answer.shared_area == 0) return;
  dos::Memory& memory = pc.dos.Mem();
  const u16 area = answer.shared_area;
  pc.dos.SetPsp(answer.Process());
  for (u16 word = 0; word < 4; ++word) {
    memory.SetWord(answer.segment, static_cast<u16>(area + 2 * word),
                   ResidentSharedArea::kNoHandle);
  }
  netware::Shell& shell = pc.net();
  std::array<u8, 256> first = SemaphoreName(
      memory, answer.segment, static_cast<u16>(area + ResidentSharedArea::kSemaphore1Name));
  u32 handle = 0;
  u8 open_count = 0;
  if (shell.OpenSemaphore(first.data(), kSemaphoreInitialValue, &handle, &open_count) ==
      netware::kOk) {
    if (open_count != 1) {
      // Open already: the resident has its semaphores from an earlier run.
      shell.CloseSemaphore(handle);
    } else {
      StoreHandle(memory, answer.segment,
                  static_cast<u16>(area + ResidentSharedArea::kSemaphore1Handle), handle);
      std::array<u8, 256> second = SemaphoreName(
          memory, answer.segment, static_cast<u16>(area + ResidentSharedArea::kSemaphore2Name));
      if (shell.OpenSemaphore(second.data(), kSemaphoreInitialValue, &handle, &open_count) ==
          netware::kOk) {
        StoreHandle(memory, answer.segment,
                    static_cast<u16>(area + ResidentSharedArea::kSemaphore2Handle), handle);
      }
    }
  }
  pc.dos.SetPsp(pc.dos.OwnPsp());
}

void TakeResidentLockSlot(Pc& pc, const char* name, const char* mail_dir) {
  ResidentAnswer answer = ResidentWakeup(pc, name, 0, 0);
  if (!answer.answered || answer.shared_area != 0) return;
  dos::Dos& dos = pc.dos;
  dos.SetPsp(answer.Process());
  if (!HoldsLockSlot(dos, dos.Mem().Word(answer.segment, 0))) {
    FixedText<100> path;
    u16 handle = 0;
    if (path.Set(mail_dir) && path.Append(kLockFileName) &&
        OpenLockFile(dos, path.c_str(), &handle)) {
      // The first byte that can be read is free.
      u32 offset = 0;
      bool found = false;
      for (;; ++offset) {
        u32 position = 0;
        u8 byte = 0;
        u16 got = 0;
        dos.Seek(handle, static_cast<std::int32_t>(offset), dos::kSeekSet, &position);
        u16 error = dos.Read(handle, &byte, 1, &got);
        if (error == dos::kOk) {
          found = true;
          break;
        }
        if (error != kLockedByOther || offset == 0x7FFFFFFF) break;
      }
      if (!found || dos.Lock(handle, offset, 1) != dos::kOk) {
        dos.Close(handle);
      } else {
        ResidentAnswer again = ResidentWakeup(pc, name, 0, 0);
        if (again.answered) dos.Mem().SetWord(again.segment, again.shared_area, handle);
      }
    }
  }
  dos.SetPsp(dos.OwnPsp());
}

}  // namespace new_mail_check
