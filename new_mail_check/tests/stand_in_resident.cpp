// A stand-in for the resident mail program, for process tests: it answers
// the wake-up call for every name that starts with DOVMAIL, keeps its
// wake-up flag, lock handle word and (with --shared-area) its shared area
// in its data segment, holds what callers hand it, and logs each name it
// answers. It runs until SIGTERM.
//
//   stand_in_resident --dir DIR [--name DOVMAIL] [--shared-area] [--log FILE]
//
// Data segment 3000h, process 2345h: the lock handle word at 0, the flag
// at 10h, the shared area at 20h (semaphore names DVM_SEM1 and DVM_SEM2).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "bios/host_resident.h"

namespace {

volatile std::sig_atomic_t stop = 0;

void OnTerm(int) { stop = 1; }

constexpr bios::u16 kSegment = 0x3000;
constexpr bios::u16 kPsp = 0x2345;
constexpr bios::u16 kFlag = 0x10;
constexpr bios::u16 kArea = 0x20;

void PutName(unsigned char* data, int offset, const char* name) {
  std::size_t n = std::strlen(name);
  data[offset] = static_cast<unsigned char>(n);
  std::memcpy(data + offset + 1, name, n);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, name = "DOVMAIL", log;
  bool shared_area = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--name" && i + 1 < argc) {
      name = argv[++i];
    } else if (a == "--log" && i + 1 < argc) {
      log = argv[++i];
    } else if (a == "--shared-area") {
      shared_area = true;
    } else {
      std::fprintf(stderr, "stand_in_resident: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "stand_in_resident: --dir is required\n");
    return 2;
  }
  std::signal(SIGTERM, OnTerm);
  std::signal(SIGINT, OnTerm);
  std::string error;
  auto resident = bios::HostResident::Listen(dir, name, 0x1000, &error);
  if (!resident) {
    std::fprintf(stderr, "stand_in_resident: %s\n", error.c_str());
    return 1;
  }
  unsigned char* data = resident->Data();
  data[0] = data[1] = 0xFF;  // no lock handle yet
  data[kFlag] = 0;
  PutName(data, kArea + 8, "DVM_SEM1");
  PutName(data, kArea + 20, "DVM_SEM2");

  auto answer = [&](bios::Regs& regs, const std::string& called) {
    if (regs.ax != 0xB0B1 || called.rfind(name, 0) != 0) return false;
    if (!log.empty()) {
      if (std::FILE* f = std::fopen(log.c_str(), "a")) {
        std::fprintf(f, "%s\n", called.c_str());
        std::fclose(f);
      }
    }
    regs.ax = 0xB1B0;
    regs.ds = kSegment;
    regs.bx = kFlag;
    regs.dx = shared_area ? kArea : 0;
    regs.cx = kPsp;
    return true;
  };
  while (!stop) resident->ServeOne(100, answer);
  return 0;
}
