// A simulated LAN in a temporary directory for the name-mapping tests, with
// what they look at on the servers: host files, the MHSNAME properties and
// index, the stations' preferred connections and drives.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mhs_name_map.h"
#include "netware/lan.h"
#include "testing/net_test.h"

namespace name_mapping::testing {

class LanFixture : public pctest::NetTest {
 protected:
  LanFixture() : NetTest("namemap") {}

  // A file below the temporary directory, with its parents.
  void Spit(const std::string& relative, const std::string& bytes) {
    std::filesystem::path path = dir_ + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  bool IsDirectory(const std::string& relative) const {
    return std::filesystem::is_directory(dir_ + "/" + relative);
  }

  // NETDIR.TAB with its host record (kind letter at 117) and nothing else.
  static std::string HostRecord(char kind) {
    std::string record(128, '\0');
    record.replace(2, 6, "FS1HUB");
    record[117] = kind;
    record.replace(118, 6, "FS1HUB");
    return record;
  }

  // Segment 1 of a property as the server holds it; "" when it has none.
  std::string Segment(const std::string& server, const std::string& object, netware::u16 type,
                      const std::string& property) {
    netware::Caller caller;
    caller.server = server;
    caller.server_itself = true;
    netware::u8 value[128] = {}, more = 0, flags = 0;
    if (lan_->ReadProperty(caller, object, type, property, 1, value, &more, &flags) != 0) {
      return "";
    }
    return std::string(value, value + sizeof value);
  }
  // The text at the start of the segment, or "(none)" without a property.
  std::string Text(const std::string& server, const std::string& object, netware::u16 type,
                   const std::string& property) {
    std::string segment = Segment(server, object, type, property);
    if (segment.empty()) return "(none)";
    return segment.substr(0, segment.find('\0'));
  }
  std::string UserMhsName(const std::string& user, const std::string& server = "FS1") {
    return Text(server, user, netware::kTypeUser, "MHSNAME");
  }
  std::string IndexOwner(const std::string& mhs_name, const std::string& server = "FS1") {
    return Text(server, "MHSNAME", kIndexType, mhs_name);
  }
  // The names of the index properties in the order the server keeps them;
  // "(no index)" when the index object does not exist.
  std::string IndexNames(const std::string& server = "FS1") {
    for (const netware::ObjectInfo& o : lan_->Objects(server)) {
      if (o.name != "MHSNAME" || o.type != kIndexType) continue;
      std::string names;
      for (const auto& p : lan_->Properties(server, o.id)) names += p.name + " ";
      return names;
    }
    return "(no index)";
  }
  int Preferred(const std::string& station) { return lan_->Station(station).preferred; }
  bool HasDrive(const std::string& station, char letter) {
    for (const auto& d : lan_->Station(station).drives) {
      if (d.letter == letter - 'A') return true;
    }
    return false;
  }
};

// The text as a 128-byte segment: the text, then zeros.
inline std::string Padded(const std::string& text) {
  std::string segment = text;
  segment.resize(128, '\0');
  return segment;
}

}  // namespace name_mapping::testing
