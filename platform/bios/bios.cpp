#include "bios/bios.h"

namespace bios {

u16 Bios::ReadKey() { return keys_ ? keys_->ReadKey() : 0; }

bool Bios::KeyReady() { return keys_ && keys_->KeyReady(); }

void Bios::RegisterResident(const std::string& key, std::shared_ptr<Resident> resident) {
  residents_[key] = std::move(resident);
}

void Bios::RemoveResident(const std::string& key) { residents_.erase(key); }

bool Bios::CallKeyboardHook(Regs& regs, const std::string& name_at_di) {
  for (auto& entry : residents_) {
    if (entry.second->Answer(regs, name_at_di)) return true;
  }
  return false;
}

int Bios::ResidentHostProcess(u16 psp) const {
  for (const auto& entry : residents_) {
    if (int pid = entry.second->HostProcess(psp)) return pid;
  }
  return 0;
}

}  // namespace bios
