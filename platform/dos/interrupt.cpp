// Interrupts: noted by the console reader or a host signal, acted on at the
// layer's next call outside a critical step.
#include <exception>

#include "dos/host_signals.h"
#include "dos/impl.h"

namespace dos {

void Dos::SetBreakRoutine(std::function<void()> routine) {
  impl_->break_routine = std::move(routine);
}

void Dos::SetBreakFallback(std::function<void()> fallback) {
  impl_->break_fallback = std::move(fallback);
}

void Dos::RaiseBreak() { impl_->break_requested = true; }

bool Dos::BreakPending() const {
  return impl_->break_requested || host::PendingInterrupt() != 0;
}

void Dos::CheckBreak() { impl_->CheckBreak(); }

void Dos::ResetBreak() {
  impl_->break_routine = nullptr;
  impl_->breaking = false;
  impl_->critical_depth = 0;
}

void Dos::SetBusyHook(std::function<void()> hook) { impl_->busy_hook = std::move(hook); }

void Dos::Impl::CheckBreak() {
  if (busy_hook) busy_hook();
  if (!break_requested && host::PendingInterrupt() == 0) return;
  if (breaking) {
    // The program is being ended already: a further interrupt goes with it.
    break_requested = false;
    host::ClearInterrupt();
    return;
  }
  // Not inside a step that must finish, and never while the program is
  // being ended by other means.
  if (critical_depth > 0 || std::uncaught_exceptions() > 0) return;
  breaking = true;
  break_requested = false;
  host::ClearInterrupt();
  // Copies: the routine may replace itself.
  std::function<void()> routine = break_routine;
  if (routine) routine();
  std::function<void()> fallback = break_fallback;
  if (fallback) fallback();
  // No machine to end: the interrupt is spent.
  breaking = false;
}

Dos::CriticalStep::CriticalStep(Dos& dos) : dos_(dos) { ++dos_.impl_->critical_depth; }

Dos::CriticalStep::~CriticalStep() noexcept(false) {
  if (dos_.impl_->critical_depth > 0) --dos_.impl_->critical_depth;
  // The step is over: an interrupt that came during it is acted on now,
  // not at a next call that may never come. (CheckBreak does nothing while
  // an exception unwinds the step.)
  if (dos_.impl_->critical_depth == 0) dos_.impl_->CheckBreak();
}

}  // namespace dos
