#include "netware/shell.h"

#include "pc.h"

namespace netware {
void AttachShell(Pc& pc) { pc.net_ = std::make_unique<Shell>(pc); }
}  // namespace netware
