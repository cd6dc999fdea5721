#include "testing/net_test.h"

#include <stdlib.h>

#include <filesystem>

#include "netware/setup.h"

namespace pctest {

void NetTest::SetUp() {
  std::string templ = "/tmp/" + prefix_ + "-XXXXXX";
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  dir_ = templ;
  std::string error;
  lan_ = netware::Lan::Open(StorePath(), true, &error);
  ASSERT_TRUE(lan_) << error;
  Load(Description());
}

void NetTest::Load(const std::string& description) {
  std::string text = description;
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, dir_);
    at += dir_.size();
  }
  std::string error;
  ASSERT_TRUE(netware::LoadDescription(*lan_, text, "lan", dir_, &error)) << error;
}

void NetTest::TearDown() {
  lan_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

TestMachine::Options NetTest::StationOptions(const std::string& name) const {
  TestMachine::Options options;
  options.env = {{"NETSIM", StorePath()}, {"NETSIM_STATION", name}};
  return options;
}

std::unique_ptr<TestMachine> NetTest::Station(const std::string& name) const {
  return std::make_unique<TestMachine>(StationOptions(name));
}

}  // namespace pctest
