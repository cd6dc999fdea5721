// Residents in other host processes: the memory overlay that shows their
// data segment, handles that travel between processes, and a call through
// the resident's socket with a lock that outlives its caller.
#include "bios/host_resident.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"

namespace {

using dos::u16;

TEST(MemoryOverlay, ShowsAnotherBufferAtItsSegment) {
  dos::Memory m;
  std::vector<dos::u8> data(32, 0);
  m.Overlay(0x3000, data.data(), data.size());
  m.SetWord(0x3000, 0x1E, 0xBEEF);
  EXPECT_EQ(data[0x1E], 0xEF);
  EXPECT_EQ(data[0x1F], 0xBE);
  m.SetByte(0x2FFF, 0x10, 7);  // the same linear address
  EXPECT_EQ(data[0], 7);
  m.SetByte(0x3000, 0x20, 9);  // behind the overlay
  EXPECT_EQ(m.Bytes()[0x30020], 9);
  m.RemoveOverlay(0x3000);
  EXPECT_EQ(m.Word(0x3000, 0x1E), 0);
}

TEST(PspHook, RunsWhenTheCurrentProcessChanges) {
  dos::Dos d;
  std::vector<std::pair<u16, u16>> changes;
  d.SetPspHook([&](u16 from, u16 to) { changes.emplace_back(from, to); });
  d.SetPsp(d.Psp());
  d.SetPsp(0x2345);
  d.SetPsp(0x1000);
  EXPECT_EQ(changes, (std::vector<std::pair<u16, u16>>{{0x1000, 0x2345}, {0x2345, 0x1000}}));
}

class HostResidentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/resident-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    std::string error;
    server_ = bios::HostResident::Listen(dir_ + "/run", "DOVMAIL", 4096, &error);
    ASSERT_TRUE(server_) << error;
    server_->Data()[0] = server_->Data()[1] = 0xFF;  // no lock handle
    thread_ = std::thread([this] {
      while (!stop_) {
        server_->ServeOne(20, [](bios::Regs& regs, const std::string& name) {
          if (regs.ax != 0xB0B1 || name.rfind("DOVMAIL", 0) != 0) return false;
          regs = bios::Regs{0xB1B0, 0x10, 0x2345, 0, 0, 0, 0x3000, 0x3000};
          return true;
        });
      }
    });
  }
  void TearDown() override {
    stop_ = true;
    thread_.join();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::unique_ptr<dos::Dos> Machine() {
    auto d = std::make_unique<dos::Dos>();
    dos::Drive c;
    c.kind = dos::Drive::kLocal;
    c.host_root = dir_;
    d->SetDrive(2, c);
    d->SelectDrive(2);
    return d;
  }
  bool LockedOnHost(off_t offset) {
    int fd = open((dir_ + "/LOCK.DAT").c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    fcntl(fd, F_OFD_GETLK, &fl);
    close(fd);
    return fl.l_type != F_UNLCK;
  }

  std::string dir_;
  std::unique_ptr<bios::HostResident> server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

TEST_F(HostResidentTest, ACallReachesTheResidentsMemoryAndItKeepsWhatWasOpenedForIt) {
  u16 handle = 0;
  {
    auto d = Machine();
    bios::HostResidents client(*d, dir_ + "/run");
    bios::Regs regs;
    regs.ax = 0xB0B1;
    EXPECT_FALSE(client.Answer(regs, "CALENDAR"));
    EXPECT_EQ(regs.ax, 0xB0B1);
    ASSERT_TRUE(client.Answer(regs, "DOVMAILCLERK1"));
    EXPECT_EQ(regs.ax, 0xB1B0);
    EXPECT_EQ(regs.ds, 0x3000);
    // Its data segment is shared with the resident.
    d->Mem().SetByte(regs.ds, regs.bx, 1);
    EXPECT_EQ(server_->Data()[0x10], 1);
    EXPECT_EQ(d->Mem().Word(regs.ds, 0), 0xFFFF);

    d->SetPsp(regs.cx);
    ASSERT_EQ(d->Create("C:\\LOCK.DAT", 0, &handle), dos::kOk);
    ASSERT_EQ(d->Lock(handle, 2, 1), dos::kOk);
    d->Mem().SetWord(regs.ds, 0, handle);
    d->SetPsp(d->OwnPsp());  // the handle goes to the resident here
    ASSERT_EQ(server_->Handles().size(), 1u);
    EXPECT_EQ(server_->Handles().begin()->first, handle);
  }
  // The caller is gone; the lock stays with the resident.
  EXPECT_TRUE(LockedOnHost(2));
  EXPECT_FALSE(LockedOnHost(1));

  // The next caller gets the handle back with the first answer.
  auto d = Machine();
  bios::HostResidents client(*d, dir_ + "/run");
  bios::Regs regs;
  regs.ax = 0xB0B1;
  ASSERT_TRUE(client.Answer(regs, "DOVMAIL"));
  EXPECT_EQ(d->Mem().Word(0x3000, 0), handle);
  d->SetPsp(0x2345);
  dos::u32 position = 0;
  EXPECT_EQ(d->Seek(handle, 2, dos::kSeekSet, &position), dos::kOk);
  char byte = 0;
  dos::u16 got = 0;
  EXPECT_EQ(d->Read(handle, &byte, 1, &got), dos::kOk);  // its own lock
  EXPECT_EQ(d->Unlock(handle, 2, 1), dos::kOk);
  d->SetPsp(d->OwnPsp());
  EXPECT_FALSE(LockedOnHost(2));
}

TEST_F(HostResidentTest, ADirectoryOthersCanWriteToIsNotTrusted) {
  ASSERT_EQ(chmod((dir_ + "/run").c_str(), 0777), 0);
  auto d = Machine();
  bios::HostResidents client(*d, dir_ + "/run");
  bios::Regs regs;
  regs.ax = 0xB0B1;
  EXPECT_FALSE(client.Answer(regs, "DOVMAIL"));
}

TEST(ResidentDirectory, NamedByTheEnvironmentOrTheStation) {
  dos::Dos d;
  d.SetEnvironment({"RESIDENT_DIR=/somewhere/run"});
  EXPECT_EQ(bios::ResidentDirectory(d), "/somewhere/run");
  d.SetEnvironment({"XDG_RUNTIME_DIR=/run/user/7", "NETSIM_STATION=ws1"});
  EXPECT_EQ(bios::ResidentDirectory(d), "/run/user/7/pc-residents/WS1");
  d.SetEnvironment({"XDG_RUNTIME_DIR=/run/user/7", "NETSIM_STATION=../x"});
  EXPECT_EQ(bios::ResidentDirectory(d), "/run/user/7/pc-residents/___X");
}

}  // namespace
