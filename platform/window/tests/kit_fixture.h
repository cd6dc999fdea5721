// A test machine with the scripted device attached to its window kit.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/test_machine.h"
#include "window/kit.h"
#include "window/scripted.h"

namespace wintest {

using namespace window;

class KitTest : public ::testing::Test {
 protected:
  pctest::TestMachine m;
  std::shared_ptr<ScriptedDevice> dev = ScriptedDevice::Attach(m.pc());
  Kit& win = m.pc().win();

  // Every row's text and attributes, to compare whole screens.
  std::string Snapshot() {
    std::string s = dev->Text();
    for (int r = 0; r < kScreenRows; ++r) s += "\n" + dev->AttrLine(r);
    return s;
  }
  std::string Attrs(int row, int column, int length) {
    return dev->AttrLine(row).substr(static_cast<std::size_t>(column) * 2,
                                     static_cast<std::size_t>(length) * 2);
  }
};

inline std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace wintest
