// ALIASED at stations with the NetWare shell: the server of the MHS files
// becomes the preferred connection, and only the book's owner or a
// supervisor of that server may edit an existing book.
#include <filesystem>
#include <fstream>

#include "editor_fixture.h"
#include "mhs_location.h"
#include "netware/lan.h"
#include "netware/shell.h"
#include "testing/net_test.h"

namespace edtest {
namespace {

const char kLan[] = R"(
server FS1
  volume SYS @/fs1/sys
  user ADMIN id 300
  equals ADMIN SUPERVISOR
  user CLERK id 400
server FS2
  volume SYS @/fs2/sys
  user PAYROLL id 1A2B
  user CLERK id 401
  user ADMIN id 500
  equals ADMIN SUPERVISOR
station WSOWNER
  login FS1 CLERK
  login FS2 PAYROLL
  drive G: FS2/SYS:
  preferred FS1
station WSCLERK
  login FS1 ADMIN
  login FS2 CLERK
  drive G: FS2/SYS:
  preferred FS1
station WSADMIN
  login FS1 CLERK
  login FS2 ADMIN
  drive G: FS2/SYS:
  preferred FS1
station WSNOBODY
  login FS2
  drive G: FS2/SYS:
)";

const char kRefused[] =
    "SUPERVISOR priveleges are required to execute this utility...\n"
    " ...and you don't have them.\n\n"
    "Have a nice day!\n";

class AccessTest : public pctest::NetTest {
 protected:
  AccessTest() : NetTest("edaccess") {}
  std::string Description() const override { return kLan; }
  void SetUp() override {
    NetTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(dir_ + "/fs1/sys");
    std::filesystem::create_directories(dir_ + "/fs2/sys/MHS/MAIL/PUBLIC");
  }

  void WriteBook(const std::string& name, const std::vector<DirectoryRecord>& records) {
    std::ofstream(dir_ + "/fs2/sys/MHS/MAIL/PUBLIC/" + name, std::ios::binary)
        << FileBytes(records);
  }

  struct Station {
    std::unique_ptr<pctest::TestMachine> machine;
    std::shared_ptr<window::ScriptedDevice> device;
  };
  Station At(const std::string& name, const std::string& mv) {
    pctest::TestMachine::Options options = StationOptions(name);
    options.env.push_back({"MV", mv});
    Station s;
    s.machine = std::make_unique<pctest::TestMachine>(options);
    s.device = window::ScriptedDevice::Attach(s.machine->pc());
    return s;
  }
};

DirectoryRecord OwnedBy(const std::string& owner) {
  DirectoryRecord header;
  header.SetText(mhs::kOwner, owner);
  return header;
}

TEST_F(AccessTest, OwnerOrSupervisorOfTheMhsServerMayEdit) {
  WriteBook("SALES.TAB", {OwnedBy("payroll"), Nick("A")});
  WriteBook("NETDIR.TAB", {Header(), Nick("A")});
  struct Case {
    const char* station;
    const char* mv;
    const char* book;
    int code;
    const char* out;
  } cases[] = {
      {"WSOWNER", "G:\\", "SALES", 0, ""},  // the owner, in another letter case
      {"WSOWNER", "\\\\FS2\\SYS", "SALES", 0, ""},
      {"WSOWNER", "FS2/SYS:", "SALES", 0, ""},
      {"WSADMIN", "G:\\", "SALES", 0, ""},
      {"WSADMIN", "G:\\", "NETDIR", 0, ""},
      // Supervisor on FS1 counts for nothing: the check asks FS2.
      {"WSCLERK", "G:\\", "SALES", 255, kRefused},
      {"WSOWNER", "G:\\", "NETDIR", 255, kRefused},  // NETDIR has no owner
      // Nobody logged in: an empty login name is not the empty owner.
      {"WSNOBODY", "G:\\", "NETDIR", 255, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.station) + " " + c.mv + " " + c.book);
    Station s = At(c.station, c.mv);
    // SALES asks for its description first; Esc leaves it, Esc the menu.
    s.device->AddKeys(std::string(c.book) == "SALES"
                          ? std::vector<window::u16>{window::kKeyEsc, window::kKeyEsc}
                          : std::vector<window::u16>{window::kKeyEsc});
    auto r = s.machine->Run(NicknameEditorMain, {"ALIASED", c.book});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    if (c.code == 0) {
      EXPECT_EQ(s.device->KeysLeft(), 0u);
    }
    // The server of the MHS files stays the preferred connection.
    netware::Shell& net = s.machine->pc().net();
    dos::u16 fs2 = 0;
    ASSERT_EQ(net.GetConnectionID("FS2", &fs2), 0);
    EXPECT_EQ(net.GetPreferredConnectionID(), fs2);
  }
  EXPECT_EQ(std::filesystem::file_size(dir_ + "/fs2/sys/MHS/MAIL/PUBLIC/SALES.TAB"), 256u);
}

TEST_F(AccessTest, ANewBookGetsNoAccessCheck) {
  Station s = At("WSCLERK", "G:\\");
  s.device->AddKeys({window::AsciiKey('Y'), window::kKeyEsc, window::kKeyEsc});
  auto r = s.machine->Run(NicknameEditorMain, {"ALIASED", "NEWBOOK"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::filesystem::file_size(dir_ + "/fs2/sys/MHS/MAIL/PUBLIC/NEWBOOK.TAB"), 128u);
}

TEST_F(AccessTest, ShellHelpersAnswerFromTheStationsTables) {
  Station s = At("WSOWNER", "G:\\");
  netware::Shell& net = s.machine->pc().net();
  dos::u16 fs1 = 0, fs2 = 0;
  ASSERT_EQ(net.GetConnectionID("FS1", &fs1), 0);
  ASSERT_EQ(net.GetConnectionID("FS2", &fs2), 0);
  EXPECT_NE(mhs::NetWareShellPresent(net), 0);
  std::string path = "g:\\mhs\\";
  EXPECT_EQ(mhs::ConnectionForPath(net, path), fs2);
  EXPECT_EQ(path, "G:\\MHS\\");
  path = "\\\\fs1\\SYS\\";
  EXPECT_EQ(mhs::ConnectionForPath(net, path), fs1);
  path = "C:\\";
  EXPECT_EQ(mhs::ConnectionForPath(net, path), 0);

  Station alone = At("WSALONE", "C:\\");  // no such station: no shell
  EXPECT_EQ(mhs::NetWareShellPresent(alone.machine->pc().net()), 0);
}

}  // namespace
}  // namespace edtest
