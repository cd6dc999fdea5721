// Request and reply packets (E3h) built byte by byte, as a program that
// makes its own packets sends them.
#include <cstring>
#include <vector>

#include "lan_fixture.h"

namespace nettest {
namespace {

using namespace netware;
using Bytes = std::vector<u8>;

const char kLan[] = R"(
server FS1 connections 250
  volume SYS @/fs1/sys
  user PAYROLL id 1A2B
  property PAYROLL MHSNAME value "CLERK1"
  object MHSNAME type 000B
  property MHSNAME CLERK1 type 000B value "PAYROLL"
server FS2 connections 1000
  volume SYS @/fs2/sys
  user CLERK2 id 3001
station WS1
  login FS1 PAYROLL connection 5 time "1994-06-15 08:30:10"
  login FS2 CLERK2 connection 300
)";

// A fixed name field: the name, then zeros.
Bytes Field(const std::string& name, std::size_t width) {
  Bytes field(width, 0);
  std::memcpy(field.data(), name.data(), std::min(name.size(), width));
  return field;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class Packets : public LanFixture {
 protected:
  std::string Description() const override { return kLan; }
  void SetUp() override {
    LanFixture::SetUp();
    if (HasFatalFailure()) return;
    machine_ = Station("WS1");
  }

  // Sends the request (length word prefixed here) with a reply buffer of
  // the given offered length; the reply data comes back in *data.
  u8 Send(const Bytes& body, std::size_t offered, Bytes* data) {
    Bytes request = Cat({{u8(body.size()), u8(body.size() >> 8)}, body});
    Bytes reply(offered + 2, 0xEE);
    reply[0] = u8(offered), reply[1] = u8(offered >> 8);
    u8 code = machine_->pc().net().RequestReply(request.data(), request.size(), reply.data(),
                                                reply.size());
    data->assign(reply.begin() + 2, reply.end());
    return code;
  }

  std::unique_ptr<pctest::TestMachine> machine_;
};

TEST_F(Packets, FileServerInformation) {
  Bytes data;
  ASSERT_EQ(Send({0x11}, 128, &data), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.data())), "FS1");
  EXPECT_EQ(data[50] << 8 | data[51], 250);
  // The big server, with a longer reply buffer: 128 bytes of data.
  machine_->pc().net().SetPreferredConnectionID(2);
  ASSERT_EQ(Send({0x11}, 139, &data), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.data())), "FS2");
  EXPECT_EQ(data[50], 0x03);
  EXPECT_EQ(data[51], 0xE8);
  EXPECT_EQ(data[127], 0x00);
  EXPECT_EQ(data[128], 0xEE);
}

TEST_F(Packets, ConnectionInformationShortAndLong) {
  Bytes data;
  ASSERT_EQ(Send({0x16, 5}, 62, &data), kOk);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 6), (Bytes{0x00, 0x00, 0x1A, 0x2B, 0x00, 0x01}));
  EXPECT_EQ(Bytes(data.begin() + 6, data.begin() + 54), Field("PAYROLL", 48));
  EXPECT_EQ(Bytes(data.begin() + 54, data.begin() + 62), (Bytes{94, 6, 15, 8, 30, 10, 3, 0}));
  // Connection 300 of the big server goes out low byte first.
  machine_->pc().net().SetPreferredConnectionID(2);
  ASSERT_EQ(Send({0x1C, 0x2C, 0x01, 0x00, 0x00}, 62, &data), kOk);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{0x00, 0x00, 0x30, 0x01}));
  EXPECT_EQ(Bytes(data.begin() + 6, data.begin() + 54), Field("CLERK2", 48));
  // An empty slot answers zeros; 0 and numbers above the maximum FDh.
  ASSERT_EQ(Send({0x1C, 0x2B, 0x01, 0x00, 0x00}, 62, &data), kOk);
  EXPECT_EQ(data, Bytes(62, 0));
  EXPECT_EQ(Send({0x1C, 0xE9, 0x03, 0x00, 0x00}, 62, &data), kBadConnection);  // 1001
  EXPECT_EQ(Send({0x1C, 0x00, 0x00, 0x01, 0x00}, 62, &data), kBadConnection);  // 65536
  EXPECT_EQ(Send({0x16, 0}, 62, &data), kBadConnection);
}

TEST_F(Packets, ObjectIdWithTheNulCountedInTheLength) {
  Bytes data;
  // Request length 51 whatever the name; name length 8 for PAYROLL.
  Bytes body = Cat({{0x35, 0x00, 0x01, 8}, Field("PAYROLL", 47)});
  ASSERT_EQ(body.size(), 51u);
  ASSERT_EQ(Send(body, 54, &data), kOk);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 6), (Bytes{0x00, 0x00, 0x1A, 0x2B, 0x00, 0x01}));
  EXPECT_EQ(Bytes(data.begin() + 6, data.begin() + 54), Field("PAYROLL", 48));
  // Lower case in the packet is the same object.
  EXPECT_EQ(Send(Cat({{0x35, 0x00, 0x01, 8}, Field("payroll", 47)}), 54, &data), kOk);
  EXPECT_EQ(Send(Cat({{0x35, 0x00, 0x01, 7}, Field("NOBODY", 47)}), 54, &data), kNoSuchObject);
}

TEST_F(Packets, ReadPropertyValueWithFixedLengthBytes) {
  auto read = [&](u16 type, const std::string& object, const std::string& property, Bytes* data) {
    // Length bytes 47 and 15 whatever the names hold; request length 68.
    Bytes body =
        Cat({{0x3D, u8(type >> 8), u8(type), 47}, Field(object, 47), {1, 15}, Field(property, 15)});
    EXPECT_EQ(body.size(), 68u);
    return Send(body, 130, data);
  };
  Bytes data;
  ASSERT_EQ(read(kTypeUser, "PAYROLL", "MHSNAME", &data), kOk);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 128), Field("CLERK1", 128));
  EXPECT_EQ(data[128], 0x00);  // no more segments
  EXPECT_EQ(data[129], 0x00);  // item property
  ASSERT_EQ(read(kTypeAdministration, "MHSNAME", "clerk1", &data), kOk);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 128), Field("PAYROLL", 128));
  EXPECT_EQ(read(kTypeAdministration, "MHSNAME", "CLERK9", &data), kNoSuchProperty);
  EXPECT_EQ(read(kTypeUser, "PAYROLL", "NOMHS", &data), kNoSuchProperty);
}

TEST_F(Packets, MalformedPacketsGetACodeAndNoReply) {
  struct Case {
    const char* what;
    Bytes request;  // as sent, with its length word
    std::size_t reply_buffer;
    u8 code;
  } cases[] = {
      {"no subfunction", {0, 0}, 130, kFailure},
      {"length 0", {0, 0, 0x11}, 130, kFailure},
      {"length beyond the buffer", {9, 0, 0x11}, 130, kFailure},
      {"unknown subfunction", {1, 0, 0x99}, 130, kFailure},
      {"connection number missing", {1, 0, 0x16}, 130, kFailure},
      {"long number cut short", {3, 0, 0x1C, 5, 0}, 130, kFailure},
      {"name longer than the packet", Cat({{6, 0, 0x35, 0, 1, 40}, Field("AB", 2)}), 130, kFailure},
      {"name of 48 bytes", Cat({{52, 0, 0x35, 0, 1, 48}, Field("A", 48)}), 130, kIllegalName},
      {"property name missing", Cat({{52, 0, 0x3D, 0, 1, 47}, Field("PAYROLL", 47), {1}}), 130,
       kFailure},
      {"reply buffer shorter than offered", {1, 0, 0x11}, 40, kFailure},
  };
  for (const Case& c : cases) {
    Bytes reply(c.reply_buffer, 0xEE);
    reply[0] = 128, reply[1] = 0;
    EXPECT_EQ(machine_->pc().net().RequestReply(c.request.data(), c.request.size(), reply.data(),
                                                reply.size()),
              c.code)
        << c.what;
    EXPECT_EQ(Bytes(reply.begin() + 2, reply.end()), Bytes(c.reply_buffer - 2, 0xEE)) << c.what;
  }
  u8 reply[4] = {2, 0};
  EXPECT_EQ(machine_->pc().net().RequestReply(nullptr, 0, reply, sizeof reply), kFailure);
}

}  // namespace
}  // namespace nettest
