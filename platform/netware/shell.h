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

 protected:
  Pc& pc_;
};

}  // namespace netware

namespace netware {
// Builds the station's shell for the machine (none without a network).
void AttachShell(Pc& pc);
}  // namespace netware
