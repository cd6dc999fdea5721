// The resident programs named by '^' entries, reached through the wake-up
// call of the new-mail checker.
#include "accessories_menu.h"
#include "module_helpers.h"
#include "resident_wakeup.h"

namespace accessories_menu {

bool ResidentAnswers(Pc& pc, const char* name) {
  return new_mail_check::ResidentWakeup(pc, name).answered;
}

void WakeResident(Pc& pc, const char* name) {
  new_mail_check::ResidentAnswer answer = new_mail_check::ResidentWakeup(pc, name);
  if (!answer.answered) return;
  if (new_mail_check::WakeupFlag(pc, answer) == 0) new_mail_check::SetWakeupFlag(pc, answer, 1);
  // The resident acts on its flag when it next gets control.
  modules::IdleHook(pc);
}

}  // namespace accessories_menu
