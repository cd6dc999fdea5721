// The map operations against a simulated server: segments, the NOMHS
// test, exact user names, the write sequences and the index rebuild.
#include "mhs_name_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netware/shell.h"
#include "pc.h"
#include "tests/map_fixture.h"

namespace name_mapping {
namespace {

using testing::Padded;

TEST(SegmentTest, HoldsTheTextOneNulAndZerosAndIsReadBackToTheFirstNul) {
  // The comparison covers all 128 bytes: five letters and 123 zeros. Stray bytes behind the first
  // NUL would fail here, though SegmentText would not see them.
  Segment s = MakeSegment("SMITH");
  EXPECT_EQ(std::string(s.begin(), s.end()), Padded("SMITH"));
  EXPECT_EQ(SegmentText(s), "SMITH");

  // What does not fit keeps its NUL.
  Segment cut = MakeSegment(std::string(130, 'X'));
  // Of 130 characters 127 are kept, and byte 128 stays zero.
  EXPECT_EQ(std::string(cut.begin(), cut.end()), std::string(127, 'X') + '\0');

  // A segment without a NUL is read as its 128 bytes, never beyond.
  Segment full;
  // With no zero anywhere in the array, the reader has to stop at the array's size.
  full.fill('Y');
  EXPECT_EQ(SegmentText(full), std::string(128, 'Y'));
}

// JSMITH and MJONES share one MHS name, so a rebuild has a collision to report. CLERK's value of
// 25 characters, with blanks in it, is one the server refuses as a property name. NOMHS2 has the
// property but no value.
const char kLan[] = R"(
server FS1
  volume SYS @/fs1/sys
  user ADMIN id 1100
  equals ADMIN SUPERVISOR
  user JSMITH id 1200
  user MJONES id 1300
  user CLERK id 1400
  user BOB id 1500
  user NOMHS1 id 1600
  user NOMHS2 id 1700
  property JSMITH MHSNAME value SHARED
  property MJONES MHSNAME value SHARED
  property BOB MHSNAME value BOBBY
  property CLERK MHSNAME value "THIS NAME IS FAR TOO LONG"
  property NOMHS1 NOMHS value "1"
  property NOMHS2 NOMHS
station WSADMIN
  login FS1 ADMIN
)";

class MapOperationsTest : public testing::LanFixture {
 protected:
  std::string Description() const override { return kLan; }
  void SetUp() override {
    LanFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone. Without this test the
    // station would be started on a LAN that was not set up.
    if (HasFatalFailure()) return;
    machine_ = Station("WSADMIN");
  }
  netware::Shell& net() { return machine_->pc().net(); }
  std::unique_ptr<pctest::TestMachine> machine_;
};

TEST_F(MapOperationsTest, NoMhsCountsAsPresentUnlessItsReadFindsNoSuchProperty) {
  EXPECT_FALSE(HasNoMhsProperty(net(), "JSMITH"));
  EXPECT_TRUE(HasNoMhsProperty(net(), "NOMHS1"));
  // A property without a value fails with another code: it counts as there.
  EXPECT_TRUE(HasNoMhsProperty(net(), "NOMHS2"));
}

TEST_F(MapOperationsTest, AUserExistsOnlyUnderHisExactName) {
  EXPECT_TRUE(UserExists(net(), "JSMITH"));
  EXPECT_TRUE(UserExists(net(), "jsmith"));
  // As a pattern J* would match JSMITH, and so would JSMIT?. Both must fail, or a wildcard on the
  // command line would pass for a user.
  EXPECT_FALSE(UserExists(net(), "J*"));
  EXPECT_FALSE(UserExists(net(), "JSMIT?"));
  EXPECT_FALSE(UserExists(net(), "NOBODY"));
  EXPECT_FALSE(UserExists(net(), ""));
}

TEST_F(MapOperationsTest, WritesBothHalvesAsSingleSegmentsAndReadsThemBack) {
  // The index object has to exist before an owner can be written into it. Without this call
  // WriteMhsNameOwner ends with kNoSuchObject, as the next test shows.
  ASSERT_EQ(ResetMhsNameIndex(net()), 0);
  EXPECT_TRUE(WriteUserMhsName(net(), "BOB", "ROBERT").ok());  // replaces BOBBY
  EXPECT_TRUE(WriteMhsNameOwner(net(), "ROBERT", "BOB").ok());
  EXPECT_EQ(Segment("FS1", "BOB", netware::kTypeUser, "MHSNAME"), Padded("ROBERT"));
  EXPECT_EQ(Segment("FS1", "MHSNAME", kIndexType, "ROBERT"), Padded("BOB"));

  std::string text;
  EXPECT_EQ(ReadUserMhsName(net(), "BOB", &text), 0);
  EXPECT_EQ(text, "ROBERT");
  EXPECT_EQ(ReadMhsNameOwner(net(), "ROBERT", &text), 0);
  EXPECT_EQ(text, "BOB");
  EXPECT_EQ(ReadUserMhsName(net(), "ADMIN", &text), netware::kNoSuchProperty);

  // The object and its properties are checked for flags and security because the two write
  // sequences set them at creation, and a later read of the values alone would not show a wrong
  // setting.
  for (const netware::ObjectInfo& o : lan_->Objects("FS1")) {
    if (o.name != "MHSNAME") continue;
    EXPECT_EQ(o.type, kIndexType);
    EXPECT_EQ(o.flags, 0);
    EXPECT_EQ(o.security, 0x31);
    for (const auto& p : lan_->Properties("FS1", o.id)) {
      EXPECT_EQ(p.flags, 0) << p.name;
      EXPECT_EQ(p.security, 0x31) << p.name;
    }
  }

  EXPECT_EQ(DeleteMhsNameOwner(net(), "ROBERT"), 0);
  EXPECT_EQ(DeleteUserMhsName(net(), "BOB"), 0);
  // A second delete reports the missing property, so a caller can tell "nothing there" from a
  // delete that worked.
  EXPECT_EQ(DeleteUserMhsName(net(), "BOB"), netware::kNoSuchProperty);
  EXPECT_EQ(UserMhsName("BOB"), "(none)");
}

TEST_F(MapOperationsTest, AFailedWriteSequenceNamesItsCall) {
  // No index object: the property cannot be created.
  MapWriteResult r = WriteMhsNameOwner(net(), "ROBERT", "BOB");
  // The result carries both the call that failed and the server's code, so a message can name the
  // two together.
  EXPECT_EQ(r.failed, MapCall::kCreateProperty);
  EXPECT_EQ(r.code, netware::kNoSuchObject);
  r = WriteUserMhsName(net(), "NOBODY", "X");
  EXPECT_EQ(r.failed, MapCall::kCreateProperty);
  EXPECT_FALSE(r.ok());
}

TEST_F(MapOperationsTest, RebuildGivesEachMhsNameToItsFirstUserAndReportsTheRest) {
  // A stale entry goes with the reset.
  ASSERT_EQ(ResetMhsNameIndex(net()), 0);
  ASSERT_TRUE(WriteMhsNameOwner(net(), "STALE", "NOBODY").ok());
  ASSERT_EQ(ResetMhsNameIndex(net()), 0);
  EXPECT_EQ(IndexNames(), "");

  std::vector<std::string> seen;
  pctest::RunResult r = machine_->Run(
      [](Pc& pc, int, char**) {
        FillMhsNameIndex(pc.dos, pc.net());
        return 0;
      },
      {"FILL"});
  // JSMITH is scanned before MJONES and takes SHARED; creating the same property again for MJONES
  // gives 237. The refusals do not stop the loop: BOB comes after both and still gets his entry.
  EXPECT_EQ(r.out,
            "Error 237 (EDh) creating MHSNAME property for MJONES.\n"
            "Error 239 (EFh) creating MHSNAME property for CLERK.\n");
  EXPECT_EQ(r.err, "");
  // The server lists the properties by name here. SHARED was written before BOBBY, as JSMITH
  // precedes BOB in the scan.
  EXPECT_EQ(IndexNames(), "BOBBY SHARED ");
  EXPECT_EQ(IndexOwner("SHARED"), "JSMITH");
  EXPECT_EQ(IndexOwner("BOBBY"), "BOB");

  // The hook hears of every user, mapped or not, whatever befell him.
  ASSERT_EQ(ResetMhsNameIndex(net()), 0);
  FillMhsNameIndex(machine_->dos(), net(),
                   [&](const std::string& login) { seen.push_back(login); });
  // SUPERVISOR and GUEST are not in the description; the server brings them. MJONES and CLERK are
  // in the list although their index entries were refused.
  EXPECT_EQ(seen, (std::vector<std::string>{"SUPERVISOR", "GUEST", "ADMIN", "JSMITH", "MJONES",
                                            "CLERK", "BOB", "NOMHS1", "NOMHS2"}));
}

TEST_F(MapOperationsTest, ResetLeavesAnEmptyIndexAndReportsAFailedCreation) {
  // With all four mappings gone, the refill has nothing to write and the index stays an object
  // without properties.
  for (const char* user : {"JSMITH", "MJONES", "BOB", "CLERK"}) DeleteUserMhsName(net(), user);
  ASSERT_EQ(ResetMhsNameIndex(net()), 0);
  FillMhsNameIndex(machine_->dos(), net());
  EXPECT_EQ(IndexNames(), "");

  pctest::RunResult r = machine_->Run(
      [](Pc& pc, int, char**) {
        // The code is passed in directly, so no creation has to fail here. 0xF5 appears as 245 in
        // decimal and as F5h.
        PrintIndexCreationFailure(pc.dos, 0xF5);
        return 0;
      },
      {"FAIL"});
  EXPECT_EQ(r.out,
            "Error 245 (F5h) creating Bindery Object MHSNAME\nPROCESSING IS TERMINATED.\a\n");
}

}  // namespace
}  // namespace name_mapping
