// The text-window kit. (Placeholder: the window layer fills this in.)
#pragma once

class Pc;

namespace window {

class Kit {
 public:
  explicit Kit(Pc& pc) : pc_(pc) {}
  virtual ~Kit() = default;

 protected:
  Pc& pc_;
};

}  // namespace window

namespace window {
// Builds the window kit for the machine.
void AttachKit(Pc& pc);
}  // namespace window
