// A memory arena as DOS leaves it while the command interpreter runs a
// program: the interpreter's block, its environment with the entries
// given, the program's environment and the program's own block.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "parent_environment.h"
#include "testing/test_machine.h"

namespace directory_setup::testing {

struct ShellArena {
  static constexpr dos::u16 kFirstMcb = 0x0700;
  static constexpr dos::u16 kShellPsp = kFirstMcb + 1;

  // Returns the segment of the interpreter's environment.
  static dos::u16 Build(pctest::TestMachine& m, const std::vector<std::string>& entries,
                        dos::u16 env_paragraphs = 8) {
    const dos::u16 env = kShellPsp + 0x40 + 1;
    const dos::u16 own_env = static_cast<dos::u16>(env + env_paragraphs + 1);
    const dos::u16 own_psp = static_cast<dos::u16>(own_env + 4 + 1);
    m.BuildArena(kFirstMcb,
                 {{kShellPsp, 0x40}, {kShellPsp, env_paragraphs}, {own_psp, 4}, {own_psp, 0x100}});
    m.dos().SetOwnPsp(own_psp);
    m.dos().Mem().SetWord(own_psp, kPspParent, kShellPsp);
    std::string bytes;
    for (const std::string& e : entries) bytes += e + '\0';
    bytes += '\0';
    std::memcpy(m.dos().Mem().At(env, 0), bytes.data(), bytes.size());
    return env;
  }

  // The entries of the environment at the segment, in order.
  static std::vector<std::string> Entries(pctest::TestMachine& m, dos::u16 env) {
    std::vector<std::string> entries;
    const char* p = reinterpret_cast<const char*>(m.dos().Mem().At(env, 0));
    while (*p) {
      entries.emplace_back(p);
      p += entries.back().size() + 1;
    }
    return entries;
  }
};

}  // namespace directory_setup::testing
