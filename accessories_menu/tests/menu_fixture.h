// Test machines for TOOLMENU: a scripted screen whose rows are recorded at
// every key wait, and stations of a simulated network.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accessories_menu.h"
#include "testing/net_test.h"
#include "testing/test_machine.h"
#include "window/kit.h"
#include "window/scripted.h"

namespace accessories_menu::testing {

// The program as the tests start it, and the files named after it.
inline constexpr char kProgram[] = "C:\\DOVRANT\\TOOLMENU.EXE";
inline constexpr char kIniPath[] = "C:\\DOVRANT\\TOOLMENU.INI";

// A machine with a scripted screen. Every time the program waits for a
// key, the screen is recorded (rows joined with '\n').
class MenuMachine {
 public:
  explicit MenuMachine(pctest::TestMachine::Options options = {})
      : machine_(std::make_unique<pctest::TestMachine>(options)) {
    Attach();
  }

  pctest::TestMachine& machine() { return *machine_; }
  Pc& pc() { return machine_->pc(); }
  window::ScriptedDevice& device() { return *device_; }

  void WriteIni(const std::string& text) { machine_->WriteFile(kIniPath, text); }

  pctest::RunResult Run(std::vector<std::string> args, const std::vector<window::u16>& keys = {}) {
    screens.clear();
    device_->AddKeys(keys);
    args.insert(args.begin(), kProgram);
    return machine_->Run(AccessoriesMain, args);
  }

  // The rows of the screen now, from row to row + count - 1.
  std::string Rows(int row, int count) const {
    std::string out;
    for (int r = row; r < row + count; ++r) out += device_->Line(r) + "\n";
    return out;
  }

  std::vector<std::string> screens;
  int idle_calls = 0;

 private:
  void Attach() {
    device_ = window::ScriptedDevice::Attach(machine_->pc());
    machine_->pc().dos.SetIdleHook([this] {
      ++idle_calls;
      screens.push_back(device_->Text());
    });
  }

  std::unique_ptr<pctest::TestMachine> machine_;
  std::shared_ptr<window::ScriptedDevice> device_;
};

// A simulated network: BOB is in the group SALES (and, as every user, in
// EVERYONE); ANN is security-equivalent to the user JOE.
inline constexpr char kLan[] = R"(
server FS1
  volume SYS @/fs1/sys
  user BOB
  user JOE
  user ANN
  group SALES members BOB
  equals ANN JOE
station WSBOB
  login FS1 BOB
station WSANN
  login FS1 ANN
station WSATTACHED
  login FS1
station WSOFF shell off
)";

class NetworkTest : public pctest::NetTest {
 protected:
  NetworkTest() : NetTest("menunet") {}
  std::string Description() const override { return kLan; }
  void SetUp() override {
    NetTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(dir_ + "/fs1/sys");
  }

  std::unique_ptr<MenuMachine> Station(const std::string& name) {
    return std::make_unique<MenuMachine>(StationOptions(name));
  }
};

}  // namespace accessories_menu::testing
