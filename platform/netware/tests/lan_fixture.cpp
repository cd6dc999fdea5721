#include "lan_fixture.h"

#include <stdlib.h>

#include <filesystem>

namespace nettest {

void LanFixture::SetUp() {
  std::error_code ec;
  std::string tmpl = (std::filesystem::temp_directory_path(ec) / "lantest-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  store_ = dir_ + "/lan.db";
  std::string error;
  lan_ = netware::Lan::Open(store_, true, &error);
  ASSERT_TRUE(lan_) << error;
}

void LanFixture::TearDown() {
  lan_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void LanFixture::Load(const std::string& description) {
  std::string text = description;
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, dir_);
    at += dir_.size();
  }
  std::string error;
  ASSERT_TRUE(netware::LoadDescription(*lan_, text, "test", dir_, &error)) << error;
}

std::unique_ptr<pctest::TestMachine> LanFixture::Station(const std::string& station) {
  pctest::TestMachine::Options options;
  options.env = {{"NETSIM", store_}, {"NETSIM_STATION", station}};
  return std::make_unique<pctest::TestMachine>(options);
}

std::string Segment(const std::string& text) {
  std::string segment(128, '\0');
  segment.replace(0, text.size(), text);
  return segment;
}

}  // namespace nettest
