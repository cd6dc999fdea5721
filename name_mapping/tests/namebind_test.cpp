// Whole runs of NAMEBIND at stations of a simulated LAN: start-up checks,
// the delete question, mapping, deleting and the list, each with the index
// rebuilt and the preferred connection given back.
#include "namebind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "netware/setup.h"
#include "tests/map_fixture.h"

namespace name_mapping {
namespace {

using testing::Padded;

// No preferred connection at the stations: a run that changes it must give
// it back as none.
const char kLan[] = R"(
server FS1
  volume SYS @/fs1/sys
  user ADMIN id 1100
  equals ADMIN SUPERVISOR
  user JSMITH id 1200
  user SMITH id 1300
  user MJONES id 1400
  user CLERK id 1500
  user SMITHY id 1600
  group STAFF id 1700 members JSMITH
server FS2
  volume SYS @/fs2/sys
  user ADMIN id 1100
  equals ADMIN SUPERVISOR
  user BOB id 1800
station WSADMIN
  login FS1 ADMIN
  login FS2 ADMIN
  drive F: FS1/SYS:
  drive G: FS2/SYS:
station WSCLERK
  login FS1 CLERK
  drive F: FS1/SYS:
station WSNOSHELL shell off
)";

// Expected at the start of standard error in each run below, refused or not. SHORTMAP, by
// contrast, prints its banner on standard output.
const std::string kBanner =
    "\nNAMEBIND v1.03\nDovrant!/MHS NetWare Name to MHS Name Mapping Utility\n\n";
// The wait text is wiped by 29 blanks between two carriage returns. Its presence in the expected
// output shows that the run reached the index rebuild.
const std::string kRebuilt = "Please Wait...\r" + std::string(29, ' ') + "\r";
const std::string kUsage =
    "Usage:\n"
    " NAMEBIND NetWare_User_Name MHS_User_Name to map a NetWare User\n"
    "  to a different MHS User Name.\n"
    " NAMEBIND NetWare_User_Name /D to delete a previously defined\n"
    "  MHS Name mapping for a NetWare User.\n"
    "\n";
// "%35s ==> %-35s": the heading ends in a carriage return, each entry
// starts with a line feed.
const std::string kHeading =
    std::string(18, ' ') + "NetWare User Name ==> MHS User Name" + std::string(22, ' ') + "\r";
// JSMITH and JOHNNY have six letters each, so 29 blanks stand before the first and 29 behind the
// second. Neither name may exceed 35 characters: the unsigned subtraction would wrap to a huge
// count.
std::string Entry(const std::string& login, const std::string& mhs_name) {
  return "\n" + std::string(35 - login.size(), ' ') + login + " ==> " + mhs_name +
         std::string(35 - mhs_name.size(), ' ');
}
const std::string kEnroller = "Run ENROLLER to update the MHS User Directory.\n";

// Each Run starts a station of its own, but the bindery lives in lan_ and carries over between the
// runs of a test. Several tests build on what the run before them left there.
class NamebindTest : public testing::LanFixture {
 protected:
  std::string Description() const override { return kLan; }
  void SetUp() override {
    LanFixture::SetUp();
    // Stops here when the base SetUp failed, since dir_ and lan_ cannot be relied on then.
    if (HasFatalFailure()) return;
    // Both servers get a host record, so MV alone decides where a run works. The EMPTY directory
    // below has the path but no file, which separates DOS error 2 from error 3.
    Spit("fs1/sys/MHS/MAIL/PUBLIC/NETDIR.TAB", HostRecord('G'));
    Spit("fs2/sys/MHS/MAIL/PUBLIC/NETDIR.TAB", HostRecord('G'));
    std::filesystem::create_directories(dir_ + "/fs1/sys/EMPTY/MHS/MAIL/PUBLIC");
  }

  // Sets a property straight in the bindery, without touching the index. An empty value leaves out
  // the word "value" and makes a property that has none, which is how NOMHS is set below.
  void Property(const std::string& user, const std::string& name, const std::string& value,
                const std::string& server = "FS1") {
    std::string error;
    std::vector<std::string> words = {"server", server, "property", user, name};
    if (!value.empty()) words.insert(words.end(), {"value", value});
    ASSERT_TRUE(netware::RunStatement(*lan_, words, dir_, &error)) << error;
  }

  // A null mv leaves MV unset, while "" sets it to nothing; both are tested. The keys are what the
  // station will type at a question.
  pctest::RunResult Run(const std::vector<std::string>& args, const char* mv = "F:\\",
                        const std::string& station = "WSADMIN", const std::string& keys = "",
                        const std::function<void(pctest::TestMachine&)>& prepare = {}) {
    auto m = Station(station);
    // The hook comes before MV, the keys and the run, so that files and settings it makes are in
    // place when the program starts.
    if (prepare) prepare(*m);
    if (mv) m->SetEnv("MV", mv);
    m->SetKeys(keys);
    std::vector<std::string> argv = {"NAMEBIND"};
    argv.insert(argv.end(), args.begin(), args.end());
    pctest::RunResult r = m->Run(NameMappingMain, argv);
    // Checked after every run, refusals included, because a run may switch the preferred
    // connection to the server of the MHS files and has to undo that on each way out.
    EXPECT_EQ(Preferred(station), 0) << "the preferred connection is not given back";
    return r;
  }
};

struct RefusalCase {
  const char* what;
  const char* mv;
  const char* station;
  std::vector<std::string> args;
  std::string err;  // after the banner
};

TEST_F(NamebindTest, StartUpRefusalsEndWith255AndTouchNothing) {
  const std::string kSupervisor =
      "\aSUPERVISOR priveleges are required to execute this utility...\n"
      " ...and you don't have them.\n\nHave a nice day!\n";
  // Three characters and 97 more make 100. The error message must still show the value whole, not
  // cut to a field.
  const std::string long_mv = "F:\\" + std::string(97, 'D');
  // The cases also fix the order of the checks. The station without a shell finds its host record
  // on C: and fails at the access level, so the file is looked at before the bindery. J* would
  // match JSMITH as a pattern, and STAFF exists but is a group; both are refused as user names.
  // The name of nine letters is reported in capitals although typed in small ones.
  const std::vector<RefusalCase> cases = {
      {"MV unset",
       nullptr,
       "WSADMIN",
       {},
       "Cannot Locate MHS, Please set MV environmental variable.\n"},
      {"MV empty", "", "WSADMIN", {}, "Cannot Locate MHS, Please set MV environmental variable.\n"},
      {"no directory",
       "F:\\NOWHERE",
       "WSADMIN",
       {},
       "DOS Error 3 (3h) accessing F:\\NOWHERE\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n"},
      {"no file",
       "F:\\EMPTY",
       "WSADMIN",
       {},
       "DOS Error 2 (2h) accessing F:\\EMPTY\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\nFILE NOT FOUND!\n"},
      {"MV beyond its field",
       long_mv.c_str(),
       "WSADMIN",
       {},
       "DOS Error 3 (3h) accessing " + long_mv + "\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB.\n"},
      {"not a supervisor", "F:\\", "WSCLERK", {"JSMITH", "SMITHJ"}, kSupervisor},
      {"no shell",
       "C:\\",
       "WSNOSHELL",
       {},
       "\aNetWare Error 255 (FFh) from GetBinderyAccessLevel.\n"},
      {"MHS name of 9",
       "F:\\",
       "WSADMIN",
       {"JSMITH", "smithjohn"},
       "\aMHS User Names are restricted to 8 characters or less.\n"
       "The name SMITHJOHN is invalid!\n"},
      {"unknown user", "F:\\", "WSADMIN", {"nobody", "X"}, "\aInvalid NetWare User ID:  NOBODY\n"},
      {"a group", "F:\\", "WSADMIN", {"STAFF", "X"}, "\aInvalid NetWare User ID:  STAFF\n"},
      {"a wildcard", "F:\\", "WSADMIN", {"J*", "X"}, "\aInvalid NetWare User ID:  J*\n"},
      {"an empty user", "F:\\", "WSADMIN", {"", "X"}, "\aInvalid NetWare User ID:  \n"},
      {"a user name beyond its field",
       "F:\\",
       "WSADMIN",
       {std::string(48, 'U'), "/D"},
       "\aInvalid NetWare User ID:  " + std::string(48, 'U') + "\n"},
  };
  for (const RefusalCase& c : cases) {
    // The station without a shell has an MHS tree on its own disk.
    pctest::RunResult r = Run(c.args, c.mv, c.station, "", [](pctest::TestMachine& m) {
      m.WriteFile("C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB", HostRecord('G'));
    });
    EXPECT_EQ(r.code, 255) << c.what;
    // These refusals go to standard error alone. Those found after the index rebuild are printed
    // on standard output instead.
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, kBanner + c.err) << c.what;
    // "(no index)" means that the object was never created. An empty string here would mean that a
    // reset had already run.
    EXPECT_EQ(IndexNames(), "(no index)") << c.what << ": the index was touched";
  }
}

TEST_F(NamebindTest, TheDeleteQuestionTakesOnlyYes) {
  const std::string question =
      "\aDo you wish to delete the MHS Name Mapping for NetWare User JSMITH?\n(Y/N) ";
  struct KeyCase {
    std::string keys;
    bool deletes;
  };
  // The first key decides: "Nyy" is a no, and so is having no key at all. The last case needs the
  // explicit length 2, since a string made from the plain literal would end at its leading zero
  // and be the same as the empty case.
  const std::vector<KeyCase> cases = {{"y", true},
                                      {"Y", true},
                                      {"n", false},
                                      {"\x1b", false},
                                      {"", false},
                                      {"Nyy", false},
                                      {std::string("\0\x15", 2), false}};
  for (const KeyCase& c : cases) {
    // Set anew for each case, because an answer of yes in the case before has deleted the mapping.
    Property("JSMITH", "MHSNAME", "JOHNNY");
    // The same name twice, whatever the case of its letters, asks for the deletion instead of
    // mapping the user to his own login name.
    pctest::RunResult r = Run({"jsmith", "JSmith"}, "F:\\", "WSADMIN", c.keys);
    if (c.deletes) {
      EXPECT_EQ(r.code, 0);
      // The answer is echoed as a capital Y even for a small y. The rebuild text follows it, so
      // the index is rebuilt only after the answer.
      EXPECT_EQ(r.err, kBanner + question + "Y\n" + kRebuilt);
      EXPECT_EQ(r.out, "NetWare User JSMITH is no longer mapped to MHS Name JOHNNY\n" + kEnroller);
      EXPECT_EQ(UserMhsName("JSMITH"), "(none)");
      EXPECT_EQ(IndexNames(), "");
    } else {
      EXPECT_EQ(r.code, 255);
      // Without the rebuild text: after a no the run ends before it reaches the index.
      EXPECT_EQ(r.err, kBanner + question + "N\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(UserMhsName("JSMITH"), "JOHNNY");
    }
  }
}

TEST_F(NamebindTest, MapsAUserAndWritesBothHalves) {
  // Both names are typed in small letters and stored in capitals.
  pctest::RunResult r = Run({"jsmith", "smithj"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kBanner + kRebuilt);
  EXPECT_EQ(r.out, "NetWare User Name JSMITH mapped to MHS User Name SMITHJ.\n" + kEnroller);
  // Each half is compared as a full segment of 128 bytes, so leftovers behind the name would be
  // found.
  EXPECT_EQ(Segment("FS1", "JSMITH", netware::kTypeUser, "MHSNAME"), Padded("SMITHJ"));
  EXPECT_EQ(Segment("FS1", "MHSNAME", kIndexType, "SMITHJ"), Padded("JSMITH"));
  EXPECT_EQ(IndexNames(), "SMITHJ ");

  // Mapped again to the same name: written again.
  r = Run({"JSMITH", "SMITHJ"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "NetWare User Name JSMITH mapped to MHS User Name SMITHJ.\n" + kEnroller);
  EXPECT_EQ(IndexOwner("SMITHJ"), "JSMITH");
}

TEST_F(NamebindTest, ALoginNameIsTakenUnlessItsUserIsMappedOrCarriesNoMhs) {
  // No mapping mentions SMITH yet. The name is refused because user SMITH, having no mapping, goes
  // by his login name.
  pctest::RunResult r = Run({"JSMITH", "SMITH"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "\aMHS Name SMITH is already in use by NetWare User SMITH.\n");
  EXPECT_EQ(UserMhsName("JSMITH"), "(none)");

  // Made without a value: the property's presence is enough to free the name.
  Property("SMITH", "NOMHS", "");
  r = Run({"JSMITH", "SMITH"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(IndexOwner("SMITH"), "JSMITH");

  // SMITHY receives his mail as SMITH2, so SMITHY is free.
  Property("SMITHY", "MHSNAME", "SMITH2");
  // SMITHY exists as a user, so this passes only if the run looks at his mapping and not just at
  // his login name.
  r = Run({"MJONES", "SMITHY"});
  EXPECT_EQ(r.code, 0) << r.out;
}

TEST_F(NamebindTest, RefusesAUserMappedElsewhereAndANameOwnedByAnother) {
  // Both properties are set behind the program's back, and no index exists yet. The refusals below
  // therefore rest on what the run itself rebuilds.
  Property("JSMITH", "MHSNAME", "JOHNNY");
  Property("MJONES", "MHSNAME", "MARY");
  pctest::RunResult r = Run({"JSMITH", "SMITHJ"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out,
            "\aNetWare User JSMITH is already mapped to MHS User Name JOHNNY.\n"
            "Use NAMEBIND JSMITH /D to delete this mapping first.\n");
  // Refused, but the index has been rebuilt.
  EXPECT_EQ(IndexNames(), "JOHNNY MARY ");

  // MARY is nobody's login name; it is taken through the mapping of MJONES alone.
  r = Run({"CLERK", "mary"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "\aMHS Name MARY is already in use by NetWare User MJONES.\n");
  EXPECT_EQ(UserMhsName("CLERK"), "(none)");
}

TEST_F(NamebindTest, AMappingWhoseIndexHalfFailsIsTakenBack) {
  // Neither ';' nor a wildcard can stand in a property name; the user half
  // is written first.
  pctest::RunResult r = Run({"JSMITH", "A;B"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "\aError 239 (EFh) returned from CreateProperty.\n");
  EXPECT_EQ(UserMhsName("JSMITH"), "(none)");

  r = Run({"JSMITH", "SMITH?"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "\aError 240 (F0h) returned from CreateProperty.\n");
  EXPECT_EQ(UserMhsName("JSMITH"), "(none)");

  // A user mapped to the name before keeps it.
  Property("MJONES", "MHSNAME", "A;B");
  r = Run({"MJONES", "A;B"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(UserMhsName("MJONES"), "A;B");
}

TEST_F(NamebindTest, DeletesAMappingAndOnlyTheIndexEntryOfThatUser) {
  // Nothing to delete is not an error: the run ends with 0 and does not tell the user to run
  // ENROLLER.
  pctest::RunResult r = Run({"JSMITH", "/d"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "NetWare User JSMITH is not mapped to an alternate MHS Name.\n");

  // JSMITH comes first in the scan and owns SHARED; MJONES holds it too.
  Property("JSMITH", "MHSNAME", "SHARED");
  Property("MJONES", "MHSNAME", "SHARED");
  // The rebuild comes first and reports the collision over SHARED; the deletion follows.
  r = Run({"MJONES", "/D"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "Error 237 (EDh) creating MHSNAME property for MJONES.\n"
            "NetWare User MJONES is no longer mapped to MHS Name SHARED\n" +
                kEnroller);
  EXPECT_EQ(UserMhsName("MJONES"), "(none)");
  // The entry names JSMITH, so deleting MJONES's half must leave it. Removing it by name alone
  // would take JSMITH out of the index.
  EXPECT_EQ(IndexOwner("SHARED"), "JSMITH");

  // Now the entry names the user being deleted, and both halves go.
  r = Run({"JSMITH", "/D"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(UserMhsName("JSMITH"), "(none)");
  EXPECT_EQ(IndexNames(), "");
}

TEST_F(NamebindTest, ListsEveryMappingAfterTheUsage) {
  // A user name without a second argument gives the same list as no arguments at all.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"JSMITH"}}) {
    pctest::RunResult r = Run(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, kBanner + kRebuilt);
    // The notice takes the place of the entries, and the 65 blanks and the line feed close the
    // list either way.
    EXPECT_EQ(r.out, kUsage + kHeading + "No Mappings Defined." + std::string(65, ' ') + "\n");
    EXPECT_EQ(IndexNames(), "");
  }

  Property("MJONES", "MHSNAME", "MARY");
  Property("JSMITH", "MHSNAME", "JOHNNY");
  pctest::RunResult r = Run({});
  EXPECT_EQ(r.code, 0);
  // JSMITH comes first although MJONES was mapped first: the list does not follow the order in
  // which the mappings were set.
  EXPECT_EQ(r.out, kUsage + kHeading + Entry("JSMITH", "JOHNNY") + Entry("MJONES", "MARY") +
                       std::string(65, ' ') + "\n");
  EXPECT_EQ(IndexNames(), "JOHNNY MARY ");
}

TEST_F(NamebindTest, AStoreHeldByAnotherProcessEndsTheRunAtTheIndexWithItsCode) {
  // Has to be written before the holder takes the store, as it needs the store itself.
  Property("JSMITH", "MHSNAME", "JOHNNY");
  pctest::StoreHolder holder(StorePath());
  ASSERT_TRUE(holder.holding());
  auto start = std::chrono::steady_clock::now();
  pctest::RunResult r =
      Run({"JSMITH", "SMITHJ"}, "F:\\", "WSADMIN", "", [](pctest::TestMachine& m) {
        // Shortens the wait for a busy store to half a second, the figure that the expected
        // message repeats.
        m.SetEnv("NETSIM_WAIT", "0.5");
        m.Reattach();
      });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The server does not take the index object back: its creation answers
  // FEh after the wait, and the run ends as a failed creation does; the
  // layer says once which store was busy.
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, kBanner + "NETSIM " + StorePath() +
                       ", station WSADMIN: busy: another process holds it (waited 0.5 s)\n");
  EXPECT_EQ(r.out,
            "Error 254 (FEh) creating Bindery Object MHSNAME\nPROCESSING IS TERMINATED.\a\n");
  // One wait takes 0.5 s. Ten calls that each waited again would reach this bound, so it catches a
  // run that goes on trying after the first failure.
  EXPECT_LT(seconds, 5.0);
  // Given up before the bindery is read, so that the checks do not meet the lock themselves.
  holder.Release();
  EXPECT_EQ(UserMhsName("JSMITH"), "JOHNNY");
  EXPECT_EQ(IndexNames(), "(no index)");
}

TEST_F(NamebindTest, WorksOnTheServerThatHoldsTheMhsFiles) {
  for (const char* mv : {"G:\\", "\\\\fs2\\SYS", "FS2/SYS:"}) {
    // BOB exists on FS2 only, so a run that worked on FS1 would refuse him. The second and third
    // forms of MV map him again to the same name, which is accepted.
    pctest::RunResult r = Run({"BOB", "BOBBY"}, mv);
    EXPECT_EQ(r.code, 0) << mv << r.err;
    EXPECT_EQ(UserMhsName("BOB", "FS2"), "BOBBY") << mv;
    EXPECT_EQ(IndexOwner("BOBBY", "FS2"), "BOB") << mv;
    // The other server must not even have got an index object.
    EXPECT_EQ(IndexNames("FS1"), "(no index)") << mv;
  }
}

}  // namespace
}  // namespace name_mapping
