// The NetWare workstation shell as the programs see it.
// (Placeholder: the simulated network fills this in.)
#pragma once

#include <cstdint>

class Pc;

namespace netware {

class Shell {
 public:
  explicit Shell(Pc& pc) : pc_(pc) {}
  virtual ~Shell() = default;
  // True when a shell is loaded on this station.
  virtual bool Loaded() const { return false; }
  // Server-side copy (F3h) between two handles on one server: completion
  // code, bytes copied in *copied. Without a shell: FFh, nothing copied.
  virtual std::uint8_t ServerFileCopy(std::uint16_t source, std::uint16_t destination,
                                      std::uint32_t source_offset, std::uint32_t dest_offset,
                                      std::uint32_t count, std::uint32_t* copied) {
    (void)source, (void)destination, (void)source_offset, (void)dest_offset, (void)count;
    *copied = 0;
    return 0xFF;
  }

 protected:
  Pc& pc_;
};

}  // namespace netware

namespace netware {
// Builds the station's shell for the machine (none without a network).
void AttachShell(Pc& pc);
}  // namespace netware
