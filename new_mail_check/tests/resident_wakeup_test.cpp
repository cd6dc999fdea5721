// The resident mail program without NetWare: the wake instead of the
// verdict, and the lock slot in DOVRANT.LCK that is left open in the
// resident's process.
#include "resident_wakeup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mailpeek.h"
#include "testing/test_machine.h"
#include "tests/peek_fixture.h"

namespace new_mail_check {
namespace {

using namespace testing;

const char kInbox[] = "C:\\MHS\\MAIL\\USERS\\CLERK1\\POSTMAST\\";
const char kLockFile[] = "C:\\MHS\\MAIL\\PUBLIC\\DOVRANT.LCK";

class ResidentTest : public ::testing::Test {
 protected:
  ResidentTest() {
    m.WriteFile("C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB", std::string(128, '\0'));
    m.MakeDir(kInbox);
    m.SetEnv("MV", "C:\\");
    m.SetEnv("USR", "CLERK1");
    m.dos().SetIdleHook([this] { ++idles; });
  }
  void Load(bool shared_area) {
    resident = std::make_shared<FakeResident>(m.pc(), shared_area);
    m.pc().bios.RegisterResident("DOVMAIL", resident);
  }
  void NewMail() { m.WriteFile(std::string(kInbox) + "MSG1", Message("Subject: Lunch")); }
  pctest::RunResult Run(const std::vector<std::string>& args = {}) {
    std::vector<std::string> all{"MAILPEEK"};
    all.insert(all.end(), args.begin(), args.end());
    return m.Run(CheckNewMailMain, all);
  }
  // What another station finds when it reads one byte of the lock file.
  dos::u16 ReadElsewhere(pctest::TestMachine& other, dos::u32 offset) {
    dos::u16 handle = 0;
    EXPECT_EQ(other.dos().Open(kLockFile, dos::kOpenRead | dos::kShareDenyNone, &handle), dos::kOk);
    dos::u32 position = 0;
    other.dos().Seek(handle, static_cast<std::int32_t>(offset), dos::kSeekSet, &position);
    char byte = 0;
    dos::u16 got = 0;
    dos::u16 error = other.dos().Read(handle, &byte, 1, &got);
    other.dos().Close(handle);
    return error;
  }
  // True when the handle is open in the resident's process.
  bool OpenInResident(dos::u16 handle) {
    m.dos().SetPsp(FakeResident::kPsp);
    bool open = m.dos().HostDescriptor(handle) >= 0;
    m.dos().SetPsp(m.dos().OwnPsp());
    return open;
  }

  pctest::TestMachine m;
  std::shared_ptr<FakeResident> resident;
  int idles = 0;
};

TEST_F(ResidentTest, NewMailWakesTheResidentInsteadOfPrinting) {
  Load(false);
  NewMail();
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, kBanner + kProgress + kBlank);
  EXPECT_EQ(resident->flag(), 1);
  EXPECT_EQ(idles, 1);
  // The hand-off calls carry the /U name or nothing; the wake the user.
  EXPECT_EQ(resident->names, (std::vector<std::string>{"DOVMAIL", "DOVMAIL", "DOVMAILCLERK1"}));

  resident->names.clear();
  EXPECT_EQ(Run({"/Q", "/UCLERK1"}).code, 1);
  EXPECT_EQ(resident->names, (std::vector<std::string>{"DOVMAILCLERK1", "DOVMAILCLERK1"}));
}

TEST_F(ResidentTest, AFlagThatIsSetAlreadyIsLeftAndTheVerdictPrinted) {
  Load(false);
  resident->set_flag(1);
  NewMail();
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, kSaysNewMail);
  EXPECT_EQ(resident->flag(), 1);
  EXPECT_EQ(idles, 0);
  resident->set_flag(7);
  Run({"/Q"});
  EXPECT_EQ(resident->flag(), 7);
}

TEST_F(ResidentTest, NoNotifyPrintsButStillHandsOverTheLockSlot) {
  Load(false);
  NewMail();
  pctest::RunResult r = Run({"/N"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, kSaysNewMail);
  EXPECT_EQ(resident->flag(), 0);
  EXPECT_TRUE(OpenInResident(resident->lock_handle()));
}

TEST_F(ResidentTest, NoResidentMeansTheVerdictAndNoLockFile) {
  NewMail();
  pctest::RunResult r = Run();
  EXPECT_EQ(r.out, kSaysNewMail);
  EXPECT_FALSE(m.Exists(kLockFile));
}

TEST_F(ResidentTest, AMissingLockFileIsMadeAndByteZeroLockedForTheResident) {
  Load(false);
  EXPECT_EQ(Run({"/Q"}).code, 0);
  EXPECT_EQ(m.ReadFile(kLockFile), std::string(2048, '\0'));
  dos::u16 handle = resident->lock_handle();
  EXPECT_TRUE(OpenInResident(handle));
  EXPECT_EQ(m.dos().HostDescriptor(handle), -1);  // MAILPEEK's own handles are closed

  pctest::TestMachine other(pctest::TestMachine::SameDisk(m));
  EXPECT_EQ(ReadElsewhere(other, 0), dos::kErrLockViolation);
  EXPECT_EQ(ReadElsewhere(other, 1), dos::kOk);

  // The next run finds the handle readable and takes nothing more.
  EXPECT_EQ(Run({"/Q"}).code, 0);
  EXPECT_EQ(resident->lock_handle(), handle);
  EXPECT_EQ(ReadElsewhere(other, 1), dos::kOk);
}

TEST_F(ResidentTest, BytesHeldByOtherStationsArePassedOver) {
  Load(false);
  m.WriteFile(kLockFile, std::string(2048, '\0'));
  pctest::TestMachine other(pctest::TestMachine::SameDisk(m));
  dos::u16 held = 0;
  ASSERT_EQ(other.dos().Open(kLockFile, dos::kOpenReadWrite | dos::kShareDenyNone, &held),
            dos::kOk);
  ASSERT_EQ(other.dos().Lock(held, 0, 3), dos::kOk);

  Run({"/Q"});
  EXPECT_TRUE(OpenInResident(resident->lock_handle()));
  EXPECT_EQ(ReadElsewhere(other, 3), dos::kErrLockViolation);
  EXPECT_EQ(ReadElsewhere(other, 4), dos::kOk);
}

TEST_F(ResidentTest, OnlyAResidentWithoutASharedAreaGetsALockSlot) {
  Load(true);
  Run({"/Q"});
  EXPECT_FALSE(m.Exists(kLockFile));
  EXPECT_EQ(resident->lock_handle(), 0xFFFF);
}

TEST_F(ResidentTest, ALockFileThatCannotBeMadeEndsTheHandOff) {
  Load(false);
  m.MakeDir(kLockFile);
  TakeResidentLockSlot(m.pc(), "DOVMAIL", "C:\\MHS\\MAIL\\");
  EXPECT_EQ(resident->lock_handle(), 0xFFFF);
  EXPECT_EQ(m.dos().Psp(), m.dos().OwnPsp());
  // The same after a successful hand-off.
  std::filesystem::remove(m.HostPath(kLockFile));
  TakeResidentLockSlot(m.pc(), "DOVMAIL", "C:\\MHS\\MAIL\\");
  EXPECT_NE(resident->lock_handle(), 0xFFFF);
  EXPECT_EQ(m.dos().Psp(), m.dos().OwnPsp());
}

}  // namespace
}  // namespace new_mail_check
