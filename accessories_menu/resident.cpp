// The resident programs named by '^' entries.
#include "accessories_menu.h"

namespace accessories_menu {

// No resident is reached yet: the wake-up call is linked in with the
// new-mail checker's library; until then '^' entries stay out of the menu.
bool ResidentAnswers(Pc&, const char*) { return false; }

void WakeResident(Pc&, const char*) {}

}  // namespace accessories_menu
