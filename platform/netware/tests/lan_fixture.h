// A simulated network for the shell's tests: the shared fixture's store,
// loaded from each suite's description, and the server as a caller.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "netware/lan.h"
#include "netware/setup.h"
#include "netware/shell.h"
#include "testing/net_test.h"
#include "testing/test_machine.h"

namespace nettest {

class LanFixture : public pctest::NetTest {
 protected:
  LanFixture() : NetTest("lantest") {}

  // The server itself, for checking what the store holds.
  netware::Caller Server(const std::string& name) {
    netware::Caller c;
    c.server = name;
    c.server_itself = true;
    return c;
  }
};

// A 128-byte segment holding text, a NUL and zeros.
std::string Segment(const std::string& text);

}  // namespace nettest
