// Interrupts: noted by the console reader or a host signal, acted on at the
// layer's next call outside a critical step.
#include <exception>

#include "dos/host_signals.h"
#include "dos/impl.h"

namespace dos {

// What an interrupt does (the program's break routine, and the layer's
// fallback when it has none), and what holds it back: a critical step
// under way, or the program being ended already.
struct InterruptState {
  std::function<void()> break_routine;
  std::function<void()> break_fallback;
  int critical_depth = 0;
  bool break_requested = false;
  bool breaking = false;
};

InterruptState* NewInterruptState() { return new InterruptState(); }
void InterruptStateDeleter::operator()(InterruptState* state) const { delete state; }

void Dos::Impl::RaiseBreak() { interrupts->break_requested = true; }

void Dos::SetBreakRoutine(std::function<void()> routine) {
  impl_->interrupts->break_routine = std::move(routine);
}

void Dos::SetBreakFallback(std::function<void()> fallback) {
  impl_->interrupts->break_fallback = std::move(fallback);
}

void Dos::RaiseBreak() { impl_->RaiseBreak(); }

bool Dos::BreakPending() const {
  return impl_->interrupts->break_requested || host::PendingInterrupt() != 0;
}

void Dos::CheckBreak() { impl_->CheckBreak(); }

void Dos::ResetBreak() {
  impl_->interrupts->break_routine = nullptr;
  impl_->interrupts->breaking = false;
  impl_->interrupts->critical_depth = 0;
}

void Dos::SetBusyHook(std::function<void()> hook) { impl_->busy_hook = std::move(hook); }

void Dos::Impl::CheckBreak() {
  if (busy_hook) busy_hook();
  InterruptState& i = *interrupts;
  if (!i.break_requested && host::PendingInterrupt() == 0) return;
  if (i.breaking) {
    // The program is being ended already: a further interrupt goes with it.
    i.break_requested = false;
    host::ClearInterrupt();
    return;
  }
  // Not inside a step that must finish, and never while the program is
  // being ended by other means.
  if (i.critical_depth > 0 || std::uncaught_exceptions() > 0) return;
  i.breaking = true;
  i.break_requested = false;
  host::ClearInterrupt();
  // Copies: the routine may replace itself.
  std::function<void()> routine = i.break_routine;
  if (routine) routine();
  std::function<void()> fallback = i.break_fallback;
  if (fallback) fallback();
  // No machine to end: the interrupt is spent.
  i.breaking = false;
}

Dos::CriticalStep::CriticalStep(Dos& dos) : dos_(dos) { ++dos_.impl_->interrupts->critical_depth; }

Dos::CriticalStep::~CriticalStep() noexcept(false) {
  if (dos_.impl_->interrupts->critical_depth > 0) --dos_.impl_->interrupts->critical_depth;
  // The step is over: an interrupt that came during it is acted on now,
  // not at a next call that may never come. (CheckBreak does nothing while
  // an exception unwinds the step.)
  if (dos_.impl_->interrupts->critical_depth == 0) dos_.impl_->CheckBreak();
}

}  // namespace dos
