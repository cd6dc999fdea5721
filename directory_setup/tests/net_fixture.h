// A simulated LAN in a temporary directory for the setup programs' tests:
// two servers, a supervisor and a clerk, and stations with and without
// supervisor rights.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "netware/lan.h"
#include "testing/net_test.h"

namespace directory_setup::testing {

class NetFixture : public pctest::NetTest {
 protected:
  NetFixture() : NetTest("setupnet") {}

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

};

}  // namespace directory_setup::testing
