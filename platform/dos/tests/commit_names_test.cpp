// The layer's own name calls: a replacement in one step, and the flush of
// a name's directory.
#include <gtest/gtest.h>

#include "testing/test_machine.h"

namespace {

using dos::u16;
using pctest::TestMachine;

// Successes come first, then four refusals, each of which must leave both names as they were.
TEST(RenameOver, ReplacesInOneStepWhatDeleteWouldTake) {
  TestMachine m;
  m.WriteFile("C:\\NEW.DIC", "new");
  m.WriteFile("C:\\MAIN.DIC", "old");
  // The target is spelled in lower case on purpose: it must still replace MAIN.DIC, not add a
  // second file beside it.
  EXPECT_EQ(m.dos().RenameOver("C:\\NEW.DIC", "C:\\main.dic"), 0);
  EXPECT_EQ(m.ReadFile("C:\\MAIN.DIC"), "new");
  EXPECT_FALSE(m.Exists("C:\\NEW.DIC"));
  m.WriteFile("C:\\NEW.LST", "list");
  EXPECT_EQ(m.dos().RenameOver("C:\\NEW.LST", "C:\\WORDS.LST"), 0) << "a name that is not there yet";
  EXPECT_EQ(m.ReadFile("C:\\WORDS.LST"), "list");

  // The first letter of each label selects the setup below, so rewording a label can change what
  // its round tests.
  struct Case {
    const char* what;
    u16 error;
  } cases[] = {{"read-only target", dos::kErrAccessDenied}, {"target open elsewhere", dos::kErrAccessDenied},
               {"source open elsewhere", dos::kErrAccessDenied}, {"no source", dos::kErrFileNotFound}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.WriteFile("C:\\MAIN.DIC", "old");
    if (c.error != dos::kErrFileNotFound) {
      m.WriteFile("C:\\NEW.DIC", "new");
    } else {
      // The refused rounds before this one left NEW.DIC in place.
      m.dos().Delete("C:\\NEW.DIC");
    }
    if (c.what[0] == 'r') m.dos().SetAttributes("C:\\MAIN.DIC", dos::kAttrReadOnly);
    TestMachine other(TestMachine::SameDisk(m));
    u16 held = 0;
    // "no source" and "read-only target" open nothing, so held stays 0 and the close is skipped.
    const char* open_elsewhere = c.what[0] == 't' ? "C:\\MAIN.DIC" : c.what[0] == 's' ? "C:\\NEW.DIC" : nullptr;
    if (open_elsewhere) {
      ASSERT_EQ(other.dos().Open(open_elsewhere, dos::kShareDenyNone, &held), 0);
    }
    EXPECT_EQ(m.dos().RenameOver("C:\\NEW.DIC", "C:\\MAIN.DIC"), c.error);
    if (held) other.dos().Close(held);
    // Without this, the read-only mark of the first round would still be on MAIN.DIC when the next
    // round rewrites it.
    m.dos().SetAttributes("C:\\MAIN.DIC", 0);
    EXPECT_EQ(m.ReadFile("C:\\MAIN.DIC"), "old");
    EXPECT_EQ(m.Exists("C:\\NEW.DIC"), c.error != dos::kErrFileNotFound);
  }
}

TEST(CommitName, FlushesTheDirectoryOfANameThereOrGone) {
  TestMachine m;
  m.WriteFile("C:\\DIR\\FILE.TXT", "x");
  EXPECT_EQ(m.dos().CommitName("C:\\DIR\\FILE.TXT"), 0);
  EXPECT_EQ(m.dos().CommitName("C:\\DIR\\GONE.TXT"), 0) << "a deleted name's directory";
  // Only a missing directory is an error; a missing file in DIR is not.
  EXPECT_EQ(m.dos().CommitName("C:\\NODIR\\FILE.TXT"), dos::kErrPathNotFound);
}

}  // namespace
