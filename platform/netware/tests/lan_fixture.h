// A simulated network for tests: a store in a temporary directory, loaded
// from a description, and test machines that are stations of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "netware/lan.h"
#include "netware/setup.h"
#include "netware/shell.h"
#include "testing/test_machine.h"

namespace nettest {

class LanFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads description lines; "@" in them stands for the temporary directory.
  void Load(const std::string& description);
  // A machine that is the station (NETSIM and NETSIM_STATION set); its
  // drives are the station's.
  std::unique_ptr<pctest::TestMachine> Station(const std::string& station);
  // The server itself, for checking what the store holds.
  netware::Caller Server(const std::string& name) {
    netware::Caller c;
    c.server = name;
    c.server_itself = true;
    return c;
  }

  std::string dir_;    // temporary directory
  std::string store_;  // the store's path
  std::unique_ptr<netware::Lan> lan_;
};

// A 128-byte segment holding text, a NUL and zeros.
std::string Segment(const std::string& text);

}  // namespace nettest
