// A simulated LAN in a temporary directory for the setup programs' tests:
// two servers, a supervisor and a clerk, and stations with and without
// supervisor rights.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "netware/lan.h"
#include "netware/setup.h"
#include "testing/test_machine.h"

namespace directory_setup::testing {

class NetFixture : public ::testing::Test {
 protected:
  // The description; '@' stands for the temporary directory.
  virtual std::string Description() const = 0;

  void SetUp() override {
    char templ[] = "/tmp/setupnet-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    std::string error;
    lan_ = netware::Lan::Open(dir_ + "/lan.db", true, &error);
    ASSERT_TRUE(lan_) << error;
    std::string text = Description();
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, dir_);
    }
    ASSERT_TRUE(netware::LoadDescription(*lan_, text, "lan", dir_, &error)) << error;
  }
  void TearDown() override {
    lan_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<pctest::TestMachine> Station(const std::string& name) {
    pctest::TestMachine::Options options;
    options.env = {{"NETSIM", dir_ + "/lan.db"}, {"NETSIM_STATION", name}};
    return std::make_unique<pctest::TestMachine>(options);
  }

  // The rights of the object on a directory ("DIR\SUB") of SYS; -1 when it
  // is no trustee there.
  int Rights(const std::string& server, const std::string& path, const std::string& object) {
    netware::ObjectInfo info;
    netware::Caller caller{server, 0, true};
    if (lan_->FindObject(caller, object, netware::kTypeWild, &info) != netware::kOk) return -1;
    for (const auto& t : lan_->Trustees(server)) {
      if (t.volume == "SYS" && t.path == path && t.object == info.id) return t.rights;
    }
    return -1;
  }

  std::string Slurp(const std::string& host) {
    std::ifstream in(dir_ + host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  std::unique_ptr<netware::Lan> lan_;
};

}  // namespace directory_setup::testing
