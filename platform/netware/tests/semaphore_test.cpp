// Semaphores (C5h): open counts, the process that owns an open, and the
// limits of names and values.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lan_fixture.h"

namespace nettest {
namespace {

using namespace netware;

const char kLan[] = R"(
server FS1
  volume SYS @/fs1/sys
  user PAYROLL
station WS1
  login FS1 PAYROLL
station WS2
  login FS1 PAYROLL
)";

std::vector<u8> Name(const std::string& text) {
  std::vector<u8> name(text.size() + 1);
  name[0] = u8(text.size());
  std::copy(text.begin(), text.end(), name.begin() + 1);
  return name;
}

class Semaphores : public LanFixture {
 protected:
  std::string Description() const override { return kLan; }
};

TEST_F(Semaphores, OpenCountsAndClose) {
  auto m = Station("WS1");
  Shell& net = m->pc().net();
  u32 first = 0, second = 0;
  u8 count = 0;
  ASSERT_EQ(net.OpenSemaphore(Name("DVMAIL1").data(), 127, &first, &count), kOk);
  EXPECT_EQ(count, 1);
  // The same name (exact bytes) again: the same semaphore, its value kept.
  ASSERT_EQ(net.OpenSemaphore(Name("DVMAIL1").data(), 3, &second, &count), kOk);
  EXPECT_EQ(second, first);
  EXPECT_EQ(count, 2);
  u32 other = 0;
  ASSERT_EQ(net.OpenSemaphore(Name("dvmail1").data(), 0, &other, &count), kOk);
  EXPECT_NE(other, first);
  EXPECT_EQ(count, 1);
  std::int8_t value = 0;
  ASSERT_EQ(net.ExamineSemaphore(first, &value, &count), kOk);
  EXPECT_EQ(value, 127);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(net.CloseSemaphore(first), kOk);
  ASSERT_EQ(net.ExamineSemaphore(first, &value, &count), kOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(net.CloseSemaphore(first), kOk);
  EXPECT_EQ(net.ExamineSemaphore(first, &value, &count), kFailure);  // freed
  EXPECT_EQ(net.CloseSemaphore(first), kFailure);
  // Wait takes one, signal gives one back; nothing left: timeout.
  EXPECT_EQ(net.WaitOnSemaphore(other, 0), kTimeout);
  EXPECT_EQ(net.SignalSemaphore(other), kOk);
  EXPECT_EQ(net.WaitOnSemaphore(other, 0), kOk);
  EXPECT_EQ(net.WaitOnSemaphore(other, 1), kTimeout);
}

TEST_F(Semaphores, NamesAndValuesOutOfRange) {
  auto m = Station("WS1");
  Shell& net = m->pc().net();
  u32 handle = 0;
  u8 count = 0;
  EXPECT_EQ(net.OpenSemaphore(Name("").data(), 1, &handle, &count), kTimeout);
  EXPECT_EQ(net.OpenSemaphore(Name(std::string(128, 'S')).data(), 1, &handle, &count), kTimeout);
  EXPECT_EQ(net.OpenSemaphore(Name(std::string(127, 'S')).data(), 1, &handle, &count), kOk);
  // A length byte beyond the range is refused before the name is read.
  const u8 short_name[2] = {200, 'S'};
  EXPECT_EQ(net.OpenSemaphore(short_name, 1, &handle, &count), kTimeout);
  EXPECT_EQ(net.OpenSemaphore(Name("S").data(), 128, &handle, &count), kFailure);
  for (int i = 1; i < 100; ++i) {
    ASSERT_EQ(net.OpenSemaphore(Name("S" + std::to_string(i)).data(), 0, &handle, &count), kOk);
  }
  EXPECT_EQ(net.OpenSemaphore(Name("ONEMORE").data(), 0, &handle, &count), kServerOutOfMemory);
}

TEST_F(Semaphores, AnOpenForAnotherProcessOutlivesItsCaller) {
  const dos::u16 kResident = 0x2345;
  u32 resident_handle = 0, own_handle = 0;
  {
    auto m = Station("WS1");
    Shell& net = m->pc().net();
    u8 count = 0;
    dos::u16 own = m->dos().Psp();
    m->dos().SetPsp(kResident);
    ASSERT_EQ(net.OpenSemaphore(Name("RESIDENT").data(), 127, &resident_handle, &count), kOk);
    m->dos().SetPsp(own);
    ASSERT_EQ(net.OpenSemaphore(Name("MINE").data(), 127, &own_handle, &count), kOk);
  }  // the program ends
  std::vector<SemaphoreInfo> left = lan_->Semaphores();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(std::string(left[0].name.begin(), left[0].name.end()), "RESIDENT");
  EXPECT_EQ(left[0].owners, std::vector<std::string>{"WS1:2345"});
  // The station still holds it; another station does not.
  auto later = Station("WS1");
  std::int8_t value = 0;
  u8 count = 0;
  EXPECT_EQ(later->pc().net().ExamineSemaphore(resident_handle, &value, &count), kOk);
  EXPECT_EQ(count, 1);
  auto other = Station("WS2");
  EXPECT_EQ(other->pc().net().ExamineSemaphore(resident_handle, &value, &count), kFailure);
  // The resident's own end releases it.
  later->pc().net().EndOfJob(kResident);
  EXPECT_TRUE(lan_->Semaphores().empty());
}

// A program that opens one semaphore for a resident process (PSP 2345h)
// and one for itself, as MAILPEEK's hand-off does.
int OpenTwo(Pc& pc, int, char**) {
  u32 handle = 0;
  u8 count = 0;
  dos::u16 own = pc.dos.Psp();
  pc.dos.SetPsp(0x2345);
  if (pc.net().OpenSemaphore(Name("RESIDENT").data(), 127, &handle, &count)) return 1;
  pc.dos.SetPsp(own);
  if (pc.net().OpenSemaphore(Name("MINE").data(), 127, &handle, &count)) return 1;
  return 0;
}

TEST_F(Semaphores, AProgramsEndReleasesOnlyItsOwnOpens) {
  auto m = Station("WS1");
  ASSERT_EQ(m->Run(OpenTwo, {"MAILPEEK"}).code, 0);
  std::vector<SemaphoreInfo> left = lan_->Semaphores();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(std::string(left[0].name.begin(), left[0].name.end()), "RESIDENT");
}

TEST_F(Semaphores, AlreadyOpenElsewhereShowsInTheCount) {
  // What a hand-off relies on: a second opener sees a count above 1 and
  // closes its open again, leaving the first.
  auto first = Station("WS2");
  u32 handle = 0, again = 0;
  u8 count = 0;
  ASSERT_EQ(first->pc().net().OpenSemaphore(Name("DV1").data(), 127, &handle, &count), kOk);
  auto m = Station("WS1");
  ASSERT_EQ(m->pc().net().OpenSemaphore(Name("DV1").data(), 127, &again, &count), kOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(m->pc().net().CloseSemaphore(again), kOk);
  std::int8_t value = 0;
  ASSERT_EQ(first->pc().net().ExamineSemaphore(handle, &value, &count), kOk);
  EXPECT_EQ(count, 1);
}

// Opens held for processes that run in host processes of their own (the
// residents): the station's next program releases those whose process has
// ended, gone or not yet reaped, or whose id another process has taken.
TEST_F(Semaphores, TheOpensOfAnEndedHostProcessGoAtTheStationsNextProgram) {
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(hold[1]);
    char c;
    while (read(hold[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(hold[0]);
  HostProcess resident = RunningHostProcess(child);
  ASSERT_EQ(resident.pid, child);
  HostProcess before_us = RunningHostProcess(getpid());
  ASSERT_NE(before_us.started, 0);
  before_us.started -= 1;  // our id, an earlier start: another process that has ended
  struct Open {
    const char* name;
    HostProcess host;
  } opens[] = {{"RESIDENT", resident}, {"REUSED", before_us}, {"UNKNOWN", HostProcess()}};
  for (const Open& o : opens) {
    u32 handle = 0;
    int count = 0;
    std::vector<u8> text(o.name, o.name + std::strlen(o.name));
    ASSERT_EQ(lan_->OpenSemaphore("FS1", "WS1", 0x2345, o.host, text, 127, &handle, &count), kOk);
  }
  auto names = [&] {
    std::vector<std::string> left;
    for (const SemaphoreInfo& info : lan_->Semaphores()) {
      left.emplace_back(info.name.begin(), info.name.end());
    }
    return left;
  };
  Station("WS2");  // another station's program leaves them
  EXPECT_EQ(names(), (std::vector<std::string>{"RESIDENT", "REUSED", "UNKNOWN"}));
  Station("WS1");
  EXPECT_EQ(names(), (std::vector<std::string>{"RESIDENT", "UNKNOWN"}));
  ASSERT_EQ(kill(child, SIGKILL), 0);
  for (int i = 0; i < 200 && !HostProcessEnded(resident); ++i) usleep(5000);
  Station("WS1");  // ended, not yet reaped
  EXPECT_EQ(names(), (std::vector<std::string>{"UNKNOWN"}));
  close(hold[1]);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace nettest
