// Connections and servers: the station without a shell, connection numbers
// and information, preferred and default connections, and the direct shell
// calls DCh, EF02h, EF04h, F000h and C6h.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "lan_fixture.h"

namespace nettest {
namespace {

using namespace netware;

const char kLan[] = R"(
server FS1 connections 250
  volume SYS @/fs1/sys
  user PAYROLL id 1A2B
server FS2 connections 1000 version 3.12
  volume SYS @/fs2/sys
  user CLERK2 id 3001
station WS1
  login FS1 PAYROLL connection 5 time "1994-06-15 08:30:10"
  login FS2 CLERK2 connection 300
  drive C: local @/ws1/c
  drive F: FS1/SYS:
  drive G: FS2/SYS:
station WSOFF shell off
  drive C: local @/off/c
station WSBARE
  drive C: local @/bare/c
)";

class Connections : public LanFixture {
 protected:
  std::string Description() const override { return kLan; }
};

TEST_F(Connections, WithoutAShellEveryCallSaysSo) {
  // No NETSIM at all, a station whose shell is off, a station the store
  // does not know, a store that does not exist.
  std::vector<std::unique_ptr<pctest::TestMachine>> machines;
  machines.push_back(std::make_unique<pctest::TestMachine>());
  machines.push_back(Station("WSOFF"));
  machines.push_back(Station("NOSUCH"));
  pctest::TestMachine::Options missing;
  missing.env = {{"NETSIM", dir_ + "/missing.db"}, {"NETSIM_STATION", "WS1"}};
  machines.push_back(std::make_unique<pctest::TestMachine>(missing));
  for (auto& m : machines) {
    Shell& net = m->pc().net();
    EXPECT_FALSE(net.Loaded());
    EXPECT_EQ(net.GetConnectionNumber(), 0);
    bios::Regs regs;
    regs.ax = 0xDC00;
    regs.cx = 0;
    net.ConnectionNumberCall(regs);
    EXPECT_EQ(regs.ax, 0xDC00);  // AL = 0, AH untouched
    EXPECT_EQ(regs.cx, 0);
    EXPECT_EQ(net.LockModeCall(2), 0);
    u8 table[32];
    EXPECT_FALSE(net.DriveConnectionTable(table));
    u8 level = 0;
    u32 id = 0;
    EXPECT_NE(net.GetBinderyAccessLevel(&level, &id), kOk);
    u16 conn = 9;
    EXPECT_NE(net.GetConnectionID("FS1", &conn), kOk);
    u8 request[] = {1, 0, 0x11};
    u8 reply[130] = {128, 0};
    EXPECT_EQ(net.RequestReply(request, sizeof request, reply, sizeof reply), kFailure);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing.db"));
  // A station without a shell still has its own local drives.
  std::string host;
  EXPECT_EQ(machines[1]->dos().Resolve("C:\\X", &host), dos::kOk);
  EXPECT_EQ(host, dir_ + "/off/c/X");
}

TEST_F(Connections, ConnectionNumberCall) {
  auto m = Station("WS1");
  Shell& net = m->pc().net();
  bios::Regs regs;
  regs.ax = 0xDC00;
  regs.cx = 0;
  net.ConnectionNumberCall(regs);
  EXPECT_EQ(regs.ax, 0xDC05);          // AH still DCh: the caller clears it
  EXPECT_EQ(regs.cx, '0' | '5' << 8);  // the ASCII digits
  net.SetPreferredConnectionID(2);     // FS2, connection 300
  net.ConnectionNumberCall(regs);
  EXPECT_EQ(regs.ax, 300);
  EXPECT_EQ(regs.cx, '0' | '0' << 8);
  // Shell loaded, no connection: number 0, but the digits answer.
  auto bare = Station("WSBARE");
  regs.ax = 0xDC00;
  regs.cx = 0;
  bare->pc().net().ConnectionNumberCall(regs);
  EXPECT_EQ(regs.ax, 0xDC00);
  EXPECT_NE(regs.cx, 0);
}

TEST_F(Connections, PreferredThenCurrentDriveThenPrimary) {
  auto m = Station("WS1");
  Shell& net = m->pc().net();
  char name[48];
  auto server = [&] {
    net.GetFileServerName(0, name);
    return std::string(name) + "/" + std::to_string(net.GetConnectionNumber());
  };
  EXPECT_EQ(net.GetPreferredConnectionID(), 0);
  EXPECT_EQ(server(), "FS1/5");  // current drive C: is local: the primary connection
  ASSERT_EQ(m->dos().SelectDrive(6), dos::kOk);
  EXPECT_EQ(server(), "FS2/300");  // current drive G: is on FS2
  net.SetPreferredConnectionID(1);
  EXPECT_EQ(server(), "FS1/5");
  EXPECT_EQ(net.GetPreferredConnectionID(), 1);
  net.SetPreferredConnectionID(7);  // no such connection: ignored
  EXPECT_EQ(net.GetPreferredConnectionID(), 1);
  // The setting belongs to the station's shell: it outlives the program.
  auto later = Station("WS1");
  EXPECT_EQ(later->pc().net().GetPreferredConnectionID(), 1);
  net.SetPreferredConnectionCall(2);
  EXPECT_EQ(server(), "FS2/300");
  net.SetPreferredConnectionID(0);
  m->dos().SelectDrive(2);
  EXPECT_EQ(server(), "FS1/5");
  EXPECT_EQ(net.GetFileServerName(2, name), kOk);
  EXPECT_STREQ(name, "FS2");
  EXPECT_NE(net.GetFileServerName(3, name), kOk);
  EXPECT_STREQ(name, "");
  u16 id = 0;
  EXPECT_EQ(net.GetConnectionID("fs2", &id), kOk);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(net.GetConnectionID("FS9", &id), kNotAttached);
}

// A program killed after changing the station's shell settings: its
// preferred connection, lock mode and drive mappings go back when the
// station's next program starts, as DOS lost them with the program's
// memory; a setting that another process changed since stays as that
// process left it. A program that ends as programs do keeps its changes.
TEST_F(Connections, WhatAKilledProgramChangedInTheShellGoesBack) {
  std::filesystem::create_directories(dir_ + "/fs1/sys/MHS/USERS");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    auto m = Station("WS1");
    Shell& net = m->pc().net();
    net.SetPreferredConnectionID(2);
    net.LockModeCall(1);
    bool ok = net.MapDrive(1, 0xFF, "SYS:MHS\\USERS", kDriveAdd, 0, "A") == kOk &&
              net.MapDrive(1, 0xFF, "SYS:MHS", kDriveAdd, 0, "G") == kOk &&
              net.MapDrive(0, 0, "", kDriveDelete, 0, "F") == kOk;
    char c = ok ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();  // until killed
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(c, 'y');
  ASSERT_EQ(kill(child, SIGKILL), 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  StationState killed = lan_->Station("WS1");
  EXPECT_EQ(killed.preferred, 2);
  EXPECT_EQ(killed.lock_mode, 1);
  // Since the kill, another process mapped G: to a place of its own.
  StationDrive g;
  g.letter = 6;
  g.kind = StationDrive::kNetwork;
  g.slot = 1;
  g.volume = "SYS";
  ASSERT_EQ(lan_->SetStationDrive("WS1", g), kOk);

  auto m = Station("WS1");
  StationState after = lan_->Station("WS1");
  EXPECT_EQ(after.preferred, 0);
  EXPECT_EQ(after.lock_mode, 0);
  std::string drives;
  for (const StationDrive& d : after.drives) {
    drives += std::string(1, char('A' + d.letter)) + "=" + std::to_string(d.slot) + ":" +
              d.volume + ":" + d.path + " ";
  }
  EXPECT_EQ(drives, "C=0:: F=1:SYS: G=1:SYS: ");
  EXPECT_EQ(m->pc().net().GetPreferredConnectionID(), 0);
  EXPECT_EQ(m->pc().net().GetDirectoryHandle(0), 0) << "drive A: is still mapped";

  // A program that ends keeps what it set; nothing goes back at the next.
  pctest::RunResult r = m->Run(
      [](Pc& pc, int, char**) -> int {
        pc.net().SetPreferredConnectionID(2);
        return pc.net().MapDrive(1, 0xFF, "SYS:MHS", kDriveAdd, 0, "A");
      },
      {"SETTER"});
  EXPECT_EQ(r.code, 0);
  Station("WS1");
  EXPECT_EQ(lan_->Station("WS1").preferred, 2);
  EXPECT_EQ(lan_->Station("WS1").drives.front().letter, 0);
}

TEST_F(Connections, ConnectionInformation) {
  auto m = Station("WS1");
  Shell& net = m->pc().net();
  char name[48];
  u16 type = 0;
  u32 id = 0;
  u8 time[7];
  ASSERT_EQ(net.GetConnectionInformation(net.GetConnectionNumber(), name, &type, &id, time), kOk);
  EXPECT_STREQ(name, "PAYROLL");
  EXPECT_EQ(type, kTypeUser);
  EXPECT_EQ(id, 0x1A2Bu);
  const u8 expected_time[7] = {94, 6, 15, 8, 30, 10, 3};  // a Wednesday
  EXPECT_EQ(std::memcmp(time, expected_time, 7), 0);
  // Nobody on connection 4: zeros; 0 and above the maximum: FDh.
  std::strcpy(name, "junk");
  EXPECT_EQ(net.GetConnectionInformation(4, name, &type, &id, time), kOk);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(net.GetConnectionInformation(0, name, &type, &id, time), kBadConnection);
  EXPECT_EQ(net.GetConnectionInformation(251, name, &type, &id, time), kBadConnection);
  EXPECT_EQ(net.GetConnectionInformation(250, name, &type, &id, time), kOk);
}

TEST_F(Connections, DriveAndServerTables) {
  auto m = Station("WS1");
  Shell& net = m->pc().net();
  u8 table[32];
  std::memset(table, 0xEE, sizeof table);
  ASSERT_TRUE(net.DriveConnectionTable(table));
  u8 expected[32] = {};
  expected[5] = 1;  // F: on FS1
  expected[6] = 2;  // G: on FS2
  EXPECT_EQ(std::memcmp(table, expected, 32), 0);
  char names[8][48];
  std::memset(names, 'x', sizeof names);
  ASSERT_TRUE(net.ServerNameTable(names));
  EXPECT_STREQ(names[0], "FS1");
  EXPECT_STREQ(names[1], "FS2");
  for (int i = 2; i < 8; ++i) EXPECT_STREQ(names[i], "") << i;
  EXPECT_EQ(names[0][47], 0);
}

TEST_F(Connections, ExtendedLockMode) {
  auto m = Station("WS1");
  Shell& net = m->pc().net();
  EXPECT_EQ(net.LockModeCall(2), 0);
  net.LockModeCall(1);
  EXPECT_EQ(net.LockModeCall(2), 1);
  net.LockModeCall(0);
  EXPECT_EQ(net.LockModeCall(2), 0);
}

TEST_F(Connections, ServerInformationRecord) {
  auto m = Station("WS1");
  Shell& net = m->pc().net();
  net.SetPreferredConnectionID(2);
  u8 info[80];
  std::memset(info, 0xEE, sizeof info);
  ASSERT_EQ(net.GetServerInformation(68, info), kOk);
  EXPECT_STREQ(reinterpret_cast<char*>(info), "FS2");
  EXPECT_EQ(info[48], 3);
  EXPECT_EQ(info[49], 12);
  EXPECT_EQ(info[50] << 8 | info[51], 1000);  // maximum connections, big-endian
  EXPECT_EQ(info[52] << 8 | info[53], 1);     // in use
  EXPECT_EQ(info[68], 0xEE);                  // only the size asked for
}

}  // namespace
}  // namespace nettest
