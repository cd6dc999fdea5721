// The help system of the kit: categories kept per window, the help stack,
// and the help reader.
#include "pc.h"
#include "window/kit.h"
#include "window/kit_internal.h"

namespace window {

int Kit::DefineHelp(const char* file, u16 help_key, u8 window_attr, u8 text_attr, u8 ref_attr,
                    u8 selected_attr, Handler open_hook) {
  help_file_ = file ? file : "";
  help_key_ = help_key;
  help_window_attr_ = window_attr;
  help_text_attr_ = text_attr;
  help_ref_attr_ = ref_attr;
  help_selected_attr_ = selected_attr;
  help_open_hook_ = std::move(open_hook);
  error_ = kWinOk;
  return kWinOk;
}

int Kit::SetHelpCategory(int category) {
  help_category_ = category;
  if (Window* w = Active()) w->help_category = category;
  error_ = kWinOk;
  return kWinOk;
}

int Kit::PushHelpCategory() {
  if (help_stack_.size() >= 20) return Fail(kWinStackFull);
  help_stack_.push_back(help_category_);
  error_ = kWinOk;
  return kWinOk;
}

int Kit::PopHelpCategory() {
  if (help_stack_.empty()) return Fail(kWinStackEmpty);
  help_category_ = help_stack_.back();
  help_stack_.pop_back();
  error_ = kWinOk;
  return kWinOk;
}

void Kit::HelpMessage(const std::string&) {}

void Kit::ShowHelp() {}

}  // namespace window
