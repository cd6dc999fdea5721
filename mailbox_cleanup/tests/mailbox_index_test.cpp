/*
 * Checks that scanning mailbox index files marks the candidate names they refer to, and that
 * damaged index files are shortened to their sound records. A test writes files to the simulated
 * drive, loads candidate names and scans; it then compares the names left unmarked and the bytes
 * left on disk. Scanning and cutting are separate steps: a scan leaves a file that needs cutting
 * with the held files, and the cut follows later. A second machine on the same disk stands in for
 * another station and shows which opens the sharing modes refuse. The last tests drive the
 * candidate table alone, with no disk.
 */
#include "dos/ascii.h"
#include "mailbox_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tests/mailbox_fixture.h"

namespace mailbox_cleanup {
namespace {

using testing::MailboxFixture;
using testing::Record;

class ScanMailboxIndexTest : public MailboxFixture {
 protected:
  // Fills the candidate table with the names, scans MAIL.DAT and makes
  // the cut it calls for, as the clean-up does.
  IndexScan Scan(std::initializer_list<const char*> names) {
    // Names are added to whatever the table already holds, so a test that scans afresh has to
    // clear it first.
    for (const char* n : names) candidates.Add(n);
    HeldIndexFiles held(dos);
    IndexScan result = ScanMailboxIndex(dos, DosPath("MAIL.DAT"), candidates, parts, held);
    // Runs whatever the scan returned. A test that expects kUnreadable and unchanged bytes
    // therefore also shows that the failed scan left nothing to be cut.
    held.CutAll();
    return result;
  }
  // What another station gets when it opens the file to write it.
  dos::u16 OpenForWritingElsewhere(const std::string& name) {
    // The second machine shares the disk but opens files as a separate station, so its open is
    // checked against the handles held by the first.
    pctest::TestMachine other(pctest::TestMachine::SameDisk(machine));
    dos::u16 handle = 0;
    dos::u16 err = other.dos().Open(DosPath(name).c_str(),
                                    dos::kOpenReadWrite | dos::kShareDenyNone, &handle);
    // A write handle left open here would make later deny-write opens of the same file fail.
    if (err == dos::kOk) other.dos().Close(handle);
    return err;
  }
  // Collects names rather than slots, so duplicates merge: a name held in two slots is still
  // listed if just one of them is unmarked.
  std::set<std::string> Unmarked() const {
    std::set<std::string> left;
    for (int i = 0; i < candidates.count(); ++i) {
      if (!candidates.marked(i)) left.insert(candidates.slot(i));
    }
    return left;
  }

  MailboxCandidateTable candidates;
  // Passed to each scan; the tests neither inspect nor clear it between scans.
  PartNameTable parts;
};

TEST_F(ScanMailboxIndexTest, SoundFileIsLeftUnchangedAndMarksItsFiles) {
  std::string bytes = Record("MSG1") + Record("MSG2", "ATT1") + Record("msg3");
  WriteFile("MAIL.DAT", bytes);
  EXPECT_EQ(Scan({"MSG1", "MSG2", "ATT1", "MSG3", "ORPHAN"}), IndexScan::kRead);
  EXPECT_EQ(ReadFile("MAIL.DAT"), bytes);
  // A lower-case name in the record marks the upper-case candidate.
  EXPECT_EQ(Unmarked(), std::set<std::string>{"ORPHAN"});
}

TEST_F(ScanMailboxIndexTest, PartialLastRecordIsCut) {
  std::string whole = Record("MSG1") + Record("MSG2");
  // The 500 trailing bytes must go while both whole records before them stay and still mark their
  // files.
  WriteFile("MAIL.DAT", whole + std::string(500, 'x'));
  EXPECT_EQ(Scan({"MSG1", "MSG2"}), IndexScan::kRead);
  EXPECT_EQ(ReadFile("MAIL.DAT"), whole);
  EXPECT_TRUE(Unmarked().empty());
}

TEST_F(ScanMailboxIndexTest, EmptyFileMarksNothingAndStaysEmpty) {
  WriteFile("MAIL.DAT", "");
  EXPECT_EQ(Scan({"MSG1"}), IndexScan::kRead);
  EXPECT_EQ(ReadFile("MAIL.DAT"), "");
  EXPECT_EQ(Unmarked(), std::set<std::string>{"MSG1"});
}

TEST_F(ScanMailboxIndexTest, MissingFileIsReportedAndMarksNothing) {
  EXPECT_EQ(Scan({"MSG1"}), IndexScan::kMissing);
  EXPECT_EQ(Unmarked(), std::set<std::string>{"MSG1"});
}

TEST_F(ScanMailboxIndexTest, InvalidDateCutsTheFileThere) {
  struct Bad {
    int month, day;
  };
  // One step outside each end of the valid ranges, months 1 to 12 and days 1 to 31, with the other
  // field kept valid.
  for (Bad bad : {Bad{0, 1}, Bad{13, 1}, Bad{1, 0}, Bad{1, 32}}) {
    SCOPED_TRACE(::testing::Message() << "month " << bad.month << " day " << bad.day);
    candidates.Clear();
    std::string sound = Record("MSG0") + Record("MSG1");
    // The bad record comes third of four. The file is cut back to the first two, and MSG3 stays
    // unmarked although its own record is sound, because nothing after the bad date counts.
    WriteFile("MAIL.DAT", sound + Record("MSG2", "", bad.month, bad.day) + Record("MSG3"));
    EXPECT_EQ(Scan({"MSG0", "MSG1", "MSG2", "MSG3"}), IndexScan::kRead);
    EXPECT_EQ(ReadFile("MAIL.DAT"), sound);
    EXPECT_EQ(Unmarked(), (std::set<std::string>{"MSG2", "MSG3"}));
  }
}

TEST_F(ScanMailboxIndexTest, DateLimitsAreValid) {
  WriteFile("MAIL.DAT", Record("MSG1", "", 12, 31) + Record("MSG2", "", 1, 1));
  EXPECT_EQ(Scan({"MSG1", "MSG2"}), IndexScan::kRead);
  EXPECT_TRUE(Unmarked().empty());
  // Both records survive, so neither 12/31 nor 1/1 was taken for the start of damage.
  EXPECT_EQ(ReadFile("MAIL.DAT").size(), 2 * MailboxIndexRecord::kSize);
}

TEST_F(ScanMailboxIndexTest, AttachmentCountsOnlyWithFlagFF) {
  std::string no_message = Record("", "ATT1");
  std::string flag_7f = Record("MSG2", "ATT2");
  // Overwrites the flag byte alone. The name ATT2 is still in the record, so its staying unmarked
  // comes from the flag and not from a missing name.
  flag_7f[MailboxIndexRecord::kAttachmentFlag] = 0x7F;
  WriteFile("MAIL.DAT", no_message + flag_7f);
  // An empty message name marks no file, not even an empty slot's neighbour.
  EXPECT_EQ(Scan({"ATT1", "ATT2", "MSG2"}), IndexScan::kRead);
  EXPECT_EQ(Unmarked(), std::set<std::string>{"ATT2"});
}

TEST_F(ScanMailboxIndexTest, PartListMarksFirstHalfOfEachEntryOnly) {
  WriteFile("PARTS", testing::PartList({{"PART1", "DECOY1"}, {"PART2", "DECOY2"},
                                        {"PART3", "DECOY3"}}));
  WriteFile("MAIL.DAT", Record("PARTS", "", 1, 1, true));
  EXPECT_EQ(Scan({"PARTS", "PART1", "PART2", "PART3", "DECOY1", "DECOY2", "DECOY3"}),
            IndexScan::kRead);
  // PARTS is absent here too: the part-list file is itself the record's message file and is marked
  // along with its parts.
  EXPECT_EQ(Unmarked(), (std::set<std::string>{"DECOY1", "DECOY2", "DECOY3"}));
}

TEST_F(ScanMailboxIndexTest, ShortLastPartEntryIsNamedByItsBytes) {
  // One full entry followed by just five bytes. The short tail counts as an entry named PART2, and
  // the candidate PART shows that a name has to match whole, not by its beginning.
  WriteFile("PARTS", testing::PartList({{"PART1", ""}}) + "PART2");
  WriteFile("MAIL.DAT", Record("PARTS", "", 1, 1, true));
  EXPECT_EQ(Scan({"PARTS", "PART1", "PART2", "PART"}), IndexScan::kRead);
  EXPECT_EQ(Unmarked(), std::set<std::string>{"PART"});
}

TEST_F(ScanMailboxIndexTest, MissingPartListMarksMessageAndAttachment) {
  // No PARTS file is written. The record still marks its message and attachment names, and the
  // scan reports kRead.
  WriteFile("MAIL.DAT", Record("PARTS", "ATT1", 1, 1, true));
  EXPECT_EQ(Scan({"PARTS", "ATT1", "PART1"}), IndexScan::kRead);
  EXPECT_EQ(Unmarked(), std::set<std::string>{"PART1"});
}

TEST_F(ScanMailboxIndexTest, LongPartListMarksEveryPart) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> names;
  for (int i = 0; i < 45; ++i) {
    names.push_back("PART" + std::to_string(i));
    entries.push_back({names.back(), ""});
  }
  WriteFile("PARTS", testing::PartList(entries));
  WriteFile("MAIL.DAT", Record("PARTS", "", 1, 1, true));
  // Works because Scan adds to the table without clearing it; the 45 parts end up beside PARTS and
  // OTHER.
  for (const auto& n : names) candidates.Add(n);
  EXPECT_EQ(Scan({"PARTS", "OTHER"}), IndexScan::kRead);
  EXPECT_EQ(Unmarked(), std::set<std::string>{"OTHER"});
}

TEST_F(ScanMailboxIndexTest, IndexOpenForWritingElsewhereIsUnreadable) {
  std::string bytes = Record("MSG1") + "tail";
  WriteFile("MAIL.DAT", bytes);
  pctest::TestMachine other(pctest::TestMachine::SameDisk(machine));
  dos::u16 held = 0;
  ASSERT_EQ(other.dos().Open(DosPath("MAIL.DAT").c_str(),
                             dos::kOpenReadWrite | dos::kShareDenyNone, &held),
            dos::kOk);
  // The other station denies nothing itself. The scan fails because it asks to deny writing while
  // a write handle is already open.
  EXPECT_EQ(Scan({"MSG1"}), IndexScan::kUnreadable);
  EXPECT_EQ(Unmarked(), std::set<std::string>{"MSG1"});
  other.dos().Close(held);
  EXPECT_EQ(ReadFile("MAIL.DAT"), bytes);
}

TEST_F(ScanMailboxIndexTest, PartListOpenForWritingElsewhereLeavesIndexUncut) {
  WriteFile("PARTS", testing::PartList({{"PART1", ""}}));
  // The tail alone would call for a cut. The unreadable part list stops that, so the index keeps
  // its full length even though Scan goes on to CutAll.
  std::string bytes = Record("PARTS", "", 1, 1, true) + "tail";
  WriteFile("MAIL.DAT", bytes);
  pctest::TestMachine other(pctest::TestMachine::SameDisk(machine));
  dos::u16 held = 0;
  ASSERT_EQ(other.dos().Open(DosPath("PARTS").c_str(), dos::kOpenWrite | dos::kShareDenyNone,
                             &held),
            dos::kOk);
  EXPECT_EQ(Scan({"PARTS", "PART1"}), IndexScan::kUnreadable);
  other.dos().Close(held);
  EXPECT_EQ(ReadFile("MAIL.DAT"), bytes);
}

// A file to be cut stays open deny-write from its read to its cut; one
// that needs no cut is let go at once.
TEST_F(ScanMailboxIndexTest, FileToBeCutIsHeldDenyWriteUntilCut) {
  std::string sound = Record("MSG1");
  WriteFile("MAIL.DAT", sound + "torn");
  WriteFile("MAIL.LOG", sound);
  candidates.Add("MSG1");
  {
    HeldIndexFiles held(dos);
    EXPECT_EQ(ScanMailboxIndex(dos, DosPath("MAIL.LOG"), candidates, parts, held), IndexScan::kRead);
    EXPECT_EQ(held.count(), 0);
    EXPECT_EQ(OpenForWritingElsewhere("MAIL.LOG"), dos::kOk);

    EXPECT_EQ(ScanMailboxIndex(dos, DosPath("MAIL.DAT"), candidates, parts, held), IndexScan::kRead);
    EXPECT_EQ(held.count(), 1);
    // The other station asks for deny-none, so the refusal comes from the handle kept since the
    // scan.
    EXPECT_EQ(OpenForWritingElsewhere("MAIL.DAT"), dos::kErrSharingViolation);
    // The scan has only noted the cut; the torn bytes stay on disk until CutAll.
    EXPECT_EQ(ReadFile("MAIL.DAT"), sound + "torn");
    held.CutAll();
    EXPECT_EQ(held.count(), 0);
    EXPECT_EQ(ReadFile("MAIL.DAT"), sound);
    EXPECT_EQ(OpenForWritingElsewhere("MAIL.DAT"), dos::kOk);
  }
  // Let go uncut: the file stays as it was, and open to others.
  WriteFile("MAIL.DAT", sound + "torn");
  {
    HeldIndexFiles held(dos);
    EXPECT_EQ(ScanMailboxIndex(dos, DosPath("MAIL.DAT"), candidates, parts, held), IndexScan::kRead);
    EXPECT_EQ(OpenForWritingElsewhere("MAIL.DAT"), dos::kErrSharingViolation);
    // Called while the object is still alive, so the next open succeeds because of Release and not
    // because of the destructor.
    held.Release();
    EXPECT_EQ(OpenForWritingElsewhere("MAIL.DAT"), dos::kOk);
  }
  EXPECT_EQ(ReadFile("MAIL.DAT"), sound + "torn");
}

// Beyond what the handle table allows, a file to be cut is read and let go
// uncut; every one of them still marks what it references.
TEST_F(ScanMailboxIndexTest, FilesBeyondTheHeldLimitWaitUncut) {
  // Two more than can be held, so the overflow case is reached whatever the limit is.
  const int files = HeldIndexFiles::kLimit + 2;
  for (int i = 0; i < files; ++i) {
    std::string n = std::to_string(i);
    WriteFile("F" + n + ".FLD", Record("MSG" + n) + "torn");
    candidates.Add("MSG" + n);
  }
  HeldIndexFiles held(dos);
  for (int i = 0; i < files; ++i) {
    ASSERT_EQ(ScanMailboxIndex(dos, DosPath("F" + std::to_string(i) + ".FLD"), candidates, parts,
                               held),
              IndexScan::kRead);
  }
  EXPECT_TRUE(held.full());
  // A part list still opens with the table as full as it gets.
  WriteFile("PARTS", testing::PartList({{"PART1", ""}}));
  // A whole record needs no cut and so no held place, but the scan must still open both this index
  // and its part list.
  WriteFile("MAIL.DAT", Record("PARTS", "", 1, 1, true));
  candidates.Add("PART1");
  EXPECT_EQ(ScanMailboxIndex(dos, DosPath("MAIL.DAT"), candidates, parts, held), IndexScan::kRead);
  held.CutAll();
  EXPECT_TRUE(Unmarked().empty());
  for (int i = 0; i < files; ++i) {
    std::string n = std::to_string(i);
    // Places go in scan order: files 0 to kLimit - 1 lose their torn tail, and the last two keep
    // it.
    EXPECT_EQ(ReadFile("F" + n + ".FLD"),
              Record("MSG" + n) + (i < HeldIndexFiles::kLimit ? "" : "torn"))
        << n;
  }
}

// A part-list name that is no file gives the record no parts: the rest of
// the record still counts and the scan goes on.
TEST_F(ScanMailboxIndexTest, PartListNamingNoFileHasNoParts) {
  machine.MakeDir(DosPath("SUBDIR"));
  // Directory names, wildcards and an absent file. Unlike a part list locked by another station,
  // none of these makes the index unreadable, so the torn tail is still cut.
  for (const char* name : {".", "..", "SUBDIR", "*", "A?B", "MISSING"}) {
    SCOPED_TRACE(name);
    candidates.Clear();
    WriteFile("MAIL.DAT", Record(name, "ATT1", 1, 1, true) + Record("MSG2") + "torn");
    EXPECT_EQ(Scan({"ATT1", "MSG2", "ORPHAN"}), IndexScan::kRead);
    EXPECT_EQ(Unmarked(), std::set<std::string>{"ORPHAN"});
    EXPECT_EQ(ReadFile("MAIL.DAT"), Record(name, "ATT1", 1, 1, true) + Record("MSG2"));
  }
}

// Read-only files are read (deny write all the same); a read-only index
// file is not cut, and a directory where an index file would be is none.
TEST_F(ScanMailboxIndexTest, ReadOnlyFilesAreReadAndDirectoriesAreNoIndex) {
  WriteFile("PARTS", testing::PartList({{"PART1", ""}}));
  ASSERT_EQ(dos.SetAttributes(DosPath("PARTS").c_str(), dos::kAttrReadOnly), dos::kOk);
  std::string bytes = Record("PARTS", "", 1, 1, true) + "torn";
  WriteFile("MAIL.DAT", bytes);
  EXPECT_EQ(Scan({"PARTS", "PART1", "ORPHAN"}), IndexScan::kRead);
  EXPECT_EQ(Unmarked(), std::set<std::string>{"ORPHAN"});
  EXPECT_EQ(ReadFile("MAIL.DAT"), Record("PARTS", "", 1, 1, true));

  candidates.Clear();
  // The first scan cut the file, so the torn tail has to be written again before the read-only
  // case.
  WriteFile("MAIL.DAT", bytes);
  ASSERT_EQ(dos.SetAttributes(DosPath("MAIL.DAT").c_str(), dos::kAttrReadOnly), dos::kOk);
  EXPECT_EQ(Scan({"PARTS", "PART1", "ORPHAN"}), IndexScan::kRead);
  EXPECT_EQ(Unmarked(), std::set<std::string>{"ORPHAN"});
  EXPECT_EQ(ReadFile("MAIL.DAT"), bytes);

  candidates.Clear();
  // DOS refuses to delete a read-only file, so the attribute is cleared first.
  ASSERT_EQ(dos.SetAttributes(DosPath("MAIL.DAT").c_str(), 0), dos::kOk);
  ASSERT_EQ(dos.Delete(DosPath("MAIL.DAT").c_str()), dos::kOk);
  machine.MakeDir(DosPath("MAIL.DAT"));
  EXPECT_EQ(Scan({"PARTS"}), IndexScan::kMissing);
}

// The hash index must mark exactly what comparing every slot would.
TEST(MailboxCandidateTable, MarksLikeAFullComparison) {
  // A fixed seed gives the same names and probes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  auto name = [&] {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    std::string n(1 + random() % 3, ' ');
    // The - 1 leaves out the terminating null, giving 38 characters to pick from. About a third of
    // the 4000 names have one letter, so each of those fills some 35 slots.
    for (char& c : n) c = letters[random() % (sizeof letters - 1)];
    return n;
  };
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  MailboxCandidateTable table;
  // Later rounds reuse the table, so marks or index entries that survived Clear would show up as
  // differences.
  for (int round = 0; round < 3; ++round) {
    table.Clear();
    std::vector<std::string> names;
    std::vector<bool> marked;
    for (int i = 0; i < 4000; ++i) {
      names.push_back(name());  // short names: many duplicates
      table.Add(names.back());
      marked.push_back(false);
    }
    for (int i = 0; i < 3000; ++i) {
      if (i % 7 == 0) {
        int slot = static_cast<int>(random() % names.size());
        // Marks one slot and not its duplicates. A later Mark of the same name must still reach
        // the others past the slot already marked.
        table.MarkSlot(slot);
        marked[slot] = true;
        continue;
      }
      std::string probe = i % 2 ? lower(name()) : name();
      table.Mark(probe);
      // The plain model: every slot equal to the probe without regard to case is marked, not just
      // the first.
      for (std::size_t s = 0; s < names.size(); ++s) {
        if (!marked[s] && dos::EqualNoCase(names[s], probe)) marked[s] = true;
      }
    }
    for (std::size_t s = 0; s < names.size(); ++s) {
      ASSERT_EQ(table.marked(static_cast<int>(s)), marked[s]) << "slot " << s;
    }
    EXPECT_EQ(table.count(), 4000);
  }
}

TEST(MailboxCandidateTable, HoldsFifteenThousandSlots) {
  MailboxCandidateTable table;
  for (int i = 0; i < MailboxCandidateTable::kSlots; ++i) {
    ASSERT_TRUE(table.Add("F" + std::to_string(i)));
  }
  EXPECT_TRUE(table.full());
  // A full table refuses the name and reports it; the slots already filled must still be found
  // afterwards.
  EXPECT_FALSE(table.Add("EXTRA"));
  // Slots are numbered from 0, so F14999 sits in the last one. The lower-case probe must reach it
  // and leave its neighbour F14998 alone.
  table.Mark("f14999");
  EXPECT_TRUE(table.marked(14999));
  EXPECT_FALSE(table.marked(14998));
}

}  // namespace
}  // namespace mailbox_cleanup
