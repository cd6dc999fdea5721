#include "window/kit.h"

#include "pc.h"

namespace window {
void AttachKit(Pc& pc) { pc.win_ = std::make_unique<Kit>(pc); }
}  // namespace window
