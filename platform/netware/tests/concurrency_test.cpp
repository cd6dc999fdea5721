// Two processes on one store at once: one rebuilds an index object with
// its properties and a set, the other reads them. Neither may ever see the
// database itself fail (FFh); the reader sees the index whole, missing or
// half built, as a program on another station would.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>

#include "lan_fixture.h"
#include "netware/store.h"

namespace nettest {
namespace {

using namespace netware;

const char kLan[] = R"(
server FS1
  volume SYS @/fs1/sys
  user PAYROLL id 1A2B
station WSSUP
  login FS1 SUPERVISOR
station WS1
  login FS1 PAYROLL
)";

class Concurrency : public LanFixture {
 protected:
  std::string Description() const override { return kLan; }
};

// The rebuild, over and over: 0 when every call answered as it should.
int Rebuild(const std::string& store, int rounds) {
  pctest::TestMachine::Options options;
  options.env = {{"NETSIM", store}, {"NETSIM_STATION", "WSSUP"}};
  pctest::TestMachine m(options);
  Shell& net = m.pc().net();
  if (!net.Loaded()) return 2;
  for (int round = 0; round < rounds; ++round) {
    u8 code = net.DeleteBinderyObject("MHSNAME", kTypeAdministration);
    if (code != kOk && code != kNoSuchObject) return 3;
    if (net.CreateBinderyObject("MHSNAME", kTypeAdministration, 0, 0x31)) return 4;
    for (const char* name : {"CLERK1", "CLERK2", "CLERK3"}) {
      if (net.CreateProperty("MHSNAME", kTypeAdministration, name, 0, 0x31)) return 5;
      std::string value = Segment("PAYROLL");
      if (net.WritePropertyValue("MHSNAME", kTypeAdministration, name, 1,
                                 reinterpret_cast<const u8*>(value.data()), 0)) {
        return 6;
      }
    }
    if (net.CreateProperty("MHSNAME", kTypeAdministration, "MEMBERS", kPropertySet, 0x31)) {
      return 7;
    }
    u8 set[128] = {0x00, 0x00, 0x1A, 0x2B};
    if (net.WritePropertyValue("MHSNAME", kTypeAdministration, "MEMBERS", 1, set, 0)) return 8;
  }
  return 0;
}

TEST_F(Concurrency, ReaderAndRebuilderNeverSeeADatabaseError) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(Rebuild(StorePath(), 150));

  auto m = Station("WS1");
  Shell& net = m->pc().net();
  ASSERT_TRUE(net.Loaded());
  std::set<int> read_codes, set_codes;
  int reads = 0, found = 0;
  int status = 0;
  for (;;) {
    // Read Property Value as a packet: MHSNAME index, property CLERK1.
    u8 request[70] = {68, 0, 0x3D, 0x00, 0x0B, 47};
    std::memcpy(request + 6, "MHSNAME", 7);
    request[53] = 1;
    request[54] = 15;
    std::memcpy(request + 55, "CLERK1", 6);
    u8 reply[132] = {130, 0};
    u8 code = net.RequestReply(request, sizeof request, reply, sizeof reply);
    read_codes.insert(code);
    if (code == kOk) {
      ++found;
      EXPECT_STREQ(reinterpret_cast<char*>(reply + 2), "PAYROLL");
    }
    set_codes.insert(
        net.IsBinderyObjectInSet("MHSNAME", kTypeAdministration, "MEMBERS", "PAYROLL", kTypeUser));
    ++reads;
    if (waitpid(child, &status, WNOHANG) == child) break;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the rebuild saw an unexpected code";
  for (int code : read_codes) {
    EXPECT_TRUE(code == kOk || code == kNoSuchObject || code == kNoSuchProperty ||
                code == kNoSuchSegment)
        << std::hex << code;
  }
  for (int code : set_codes) {
    EXPECT_TRUE(code == kOk || code == kNoSuchObject || code == kNoSuchProperty ||
                code == kNoSuchMember || code == kNoSuchSegment)
        << std::hex << code;
  }
  EXPECT_GT(reads, 10);
  EXPECT_GT(found, 0);
}

// Another process holds the store for writing and does not let go: reads
// go on, a call that must write answers FEh once the wait is over, and the
// shell's own settings hold for the program at once and reach the store
// when it is free again.
TEST_F(Concurrency, AStoreHeldByAnotherProcessFailsWritesWithFEhAfterTheWait) {
  pctest::TestMachine::Options options = StationOptions("WSSUP");
  options.env.emplace_back("NETSIM_WAIT", "0.5");
  auto m = std::make_unique<pctest::TestMachine>(options);
  Shell& net = m->pc().net();
  ASSERT_TRUE(net.Loaded());
  auto holder = std::make_unique<pctest::StoreHolder>(StorePath());
  ASSERT_TRUE(holder->holding());

  auto start = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  u8 level = 0;
  u32 id = 0;
  EXPECT_EQ(net.GetBinderyAccessLevel(&level, &id), kOk);
  EXPECT_EQ(net.GetBinderyObjectID("PAYROLL", kTypeUser, &id), kOk);
  EXPECT_LT(seconds(), 0.4) << "a read waited for the writer";

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(net.CreateProperty("PAYROLL", kTypeUser, "NOTE", 0, 0x11), kTimeout);
  EXPECT_GE(seconds(), 0.45);
  EXPECT_LT(seconds(), 3.0);

  start = std::chrono::steady_clock::now();
  net.SetPreferredConnectionID(1);
  EXPECT_EQ(net.LockModeCall(1), 1);
  EXPECT_EQ(net.GetPreferredConnectionID(), 1);
  EXPECT_EQ(net.LockModeCall(2), 1);
  EXPECT_LT(seconds(), 1.5) << "the shell's own settings waited for the store";
  EXPECT_EQ(lan_->Station("WSSUP").preferred, 0);

  holder.reset();
  EXPECT_EQ(net.CreateProperty("PAYROLL", kTypeUser, "NOTE", 0, 0x11), kOk);
  m.reset();  // the program ends
  netware::StationState after = lan_->Station("WSSUP");
  EXPECT_EQ(after.preferred, 1);
  EXPECT_EQ(after.lock_mode, 1);
}

// Runs a change of the store in a second process; true when it went as
// planned.
bool InAnotherProcess(const std::string& store, const std::function<bool(Lan&)>& change) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string error;
    auto lan = Lan::Open(store, false, &error);
    _exit(lan && change(*lan) ? 0 : 1);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a connection worked out from the store and keeps from one of its
// transactions to the next (the slots of a large set, its caller's level)
// holds only while nobody else commits: another process's change between
// two calls is seen at the second, and a transaction taken back leaves
// nothing of what it worked out behind.
TEST_F(Concurrency, WhatOneConnectionWorkedOutGoesWithAnotherProcesssCommit) {
  std::string text = "server FS1\n  group BIG\n  user ADMIN2\n  equals ADMIN2 SUPERVISOR\n";
  for (int i = 0; i < 1100; ++i) text += "  user M" + std::to_string(i) + "\n";
  text += "  member BIG";
  for (int i = 0; i < 1100; ++i) text += " M" + std::to_string(i);
  text += "\nstation WSA\n  login FS1 ADMIN2\n";
  Load(text);
  auto m = Station("WSA");
  Shell& net = m->pc().net();
  auto in_big = [&](const char* user) {
    return net.IsBinderyObjectInSet("BIG", kTypeGroup, "GROUP_MEMBERS", user, kTypeUser);
  };
  const Caller server = Server("FS1");
  ASSERT_EQ(in_big("M7"), kOk);
  ASSERT_EQ(in_big("PAYROLL"), kNoSuchMember);
  ASSERT_TRUE(InAnotherProcess(StorePath(), [&](Lan& lan) {
    return lan.AddToSet(server, "BIG", kTypeGroup, "GROUP_MEMBERS", "PAYROLL", kTypeUser) == kOk &&
           lan.RemoveFromSet(server, "BIG", kTypeGroup, "GROUP_MEMBERS", "M7", kTypeUser) == kOk;
  }));
  EXPECT_EQ(in_big("PAYROLL"), kOk);
  EXPECT_EQ(in_big("M7"), kNoSuchMember);
  // This connection's own changes go on from what it knows.
  const char* members = "GROUP_MEMBERS";
  auto in_big_here = [&](const char* user) {
    return lan_->IsInSet(server, "BIG", kTypeGroup, members, user, kTypeUser);
  };
  ASSERT_EQ(in_big_here("M9"), kOk);
  EXPECT_EQ(lan_->AddToSet(server, "BIG", kTypeGroup, members, "M7", kTypeUser), kOk);
  EXPECT_EQ(in_big_here("M7"), kOk);
  EXPECT_EQ(in_big("M7"), kOk);
  // Taken back: what the transaction changed is gone with what it knew.
  EXPECT_FALSE(lan_->Batch([&] {
    EXPECT_EQ(lan_->AddToSet(server, "BIG", kTypeGroup, members, "PAYROLL2", kTypeUser),
              kNoSuchObject);
    EXPECT_EQ(lan_->RemoveFromSet(server, "BIG", kTypeGroup, members, "M8", kTypeUser), kOk);
    EXPECT_EQ(lan_->AddToSet(server, "BIG", kTypeGroup, members, "ADMIN2", kTypeUser), kOk);
    lan_->store().Abandon();
  }));
  EXPECT_EQ(in_big_here("ADMIN2"), kNoSuchMember);
  EXPECT_EQ(in_big_here("M8"), kOk);

  u8 level = 0;
  u32 id = 0;
  ASSERT_EQ(net.GetBinderyAccessLevel(&level, &id), kOk);
  ASSERT_EQ(level, kAccessSupervisor);
  ASSERT_TRUE(InAnotherProcess(StorePath(), [&](Lan& lan) {
    return lan.RemoveFromSet(server, "ADMIN2", kTypeUser, "SECURITY_EQUALS", "SUPERVISOR",
                             kTypeUser) == kOk;
  }));
  ASSERT_EQ(net.GetBinderyAccessLevel(&level, &id), kOk);
  EXPECT_EQ(level, kAccessLoggedIn);
}

// The objects and properties a connection looked up last are not taken
// for what they were once another process has changed them, nor once this
// one has deleted them: an object deleted and made again under the same
// name with another ID, a property made again with another value, a
// property deleted, a property given a segment more.
TEST_F(Concurrency, ObjectsAndPropertiesLookedUpLastGoWithTheirChange) {
  Load("server FS1\n  property PAYROLL NOTE value \"first\"\n  user TEMP\n");
  auto m = Station("WSSUP");
  Shell& net = m->pc().net();
  auto id_of = [&](const char* name) {
    u32 id = 0;
    u8 code = net.GetBinderyObjectID(name, kTypeUser, &id);
    return code == kOk ? id : 0x100000000ull + code;
  };
  auto note = [&] {
    u8 value[128] = {}, more = 0, flags = 0;
    u8 code = net.ReadPropertyValue("PAYROLL", kTypeUser, "NOTE", 1, value, &more, &flags);
    return code == kOk ? std::string(reinterpret_cast<char*>(value)) : "code " + std::to_string(code);
  };
  ASSERT_EQ(id_of("PAYROLL"), 0x1A2Bu);
  ASSERT_EQ(note(), "first");
  const Caller server = Server("FS1");
  ASSERT_TRUE(InAnotherProcess(StorePath(), [&](Lan& lan) {
    u8 text[128] = "second";
    return lan.DeleteObject(server, "PAYROLL", kTypeUser) == kOk &&
           lan.CreateObject(server, "PAYROLL", kTypeUser, 0, 0x31, 0x2222, nullptr) == kOk &&
           lan.CreateProperty(server, "PAYROLL", kTypeUser, "NOTE", 0, 0x31) == kOk &&
           lan.WriteProperty(server, "PAYROLL", kTypeUser, "NOTE", 1, text, 0) == kOk;
  }));
  EXPECT_EQ(id_of("PAYROLL"), 0x2222u);
  EXPECT_EQ(note(), "second");
  ASSERT_TRUE(InAnotherProcess(StorePath(), [&](Lan& lan) {
    return lan.DeleteProperty(server, "PAYROLL", kTypeUser, "NOTE") == kOk;
  }));
  EXPECT_EQ(note(), "code " + std::to_string(kNoSuchProperty));
  // This connection's own deletions and the property it made.
  ASSERT_EQ(id_of("TEMP") >> 32, 0u);
  ASSERT_EQ(net.DeleteBinderyObject("TEMP", kTypeUser), kOk);
  EXPECT_EQ(id_of("TEMP"), 0x100000000ull + kNoSuchObject);
  EXPECT_EQ(net.CreateProperty("PAYROLL", kTypeUser, "NOTE", 0, 0x31), kOk);
  EXPECT_EQ(net.CreateProperty("PAYROLL", kTypeUser, "NOTE", 0, 0x31), kPropertyExists);
  EXPECT_EQ(net.DeleteProperty("PAYROLL", kTypeUser, "NOTE"), kOk);
  EXPECT_EQ(net.CreateProperty("PAYROLL", kTypeUser, "NOTE", 0, 0x31), kOk);
  // A property this connection made and wrote, given a second segment by
  // another process: this one's next last segment leaves none after it.
  u8 text[128] = "third";
  ASSERT_EQ(net.WritePropertyValue("PAYROLL", kTypeUser, "NOTE", 1, text, 0), kOk);
  ASSERT_TRUE(InAnotherProcess(StorePath(), [&](Lan& lan) {
    u8 more_text[128] = "more";
    return lan.WriteProperty(server, "PAYROLL", kTypeUser, "NOTE", 1, more_text, 0xFF) == kOk &&
           lan.WriteProperty(server, "PAYROLL", kTypeUser, "NOTE", 2, more_text, 0) == kOk;
  }));
  ASSERT_EQ(net.WritePropertyValue("PAYROLL", kTypeUser, "NOTE", 1, text, 0), kOk);
  u8 value[128], more = 0xAA, flags = 0;
  EXPECT_EQ(net.ReadPropertyValue("PAYROLL", kTypeUser, "NOTE", 1, value, &more, &flags), kOk);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(net.ReadPropertyValue("PAYROLL", kTypeUser, "NOTE", 2, value, &more, &flags),
            kNoSuchSegment);
}

}  // namespace
}  // namespace nettest
