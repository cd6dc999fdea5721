// DOS's sharing rule, as a table of every pair of modes, both as the pure
// rule and through real opens of one file by two stations.
#include <gtest/gtest.h>

#include <string>

#include "dos/lock_database.h"
#include "testing/test_machine.h"

namespace {

using dos::u16;
using dos::u8;
using pctest::TestMachine;

// The 15 modes in DOS's order: sharing (compatibility, deny all, deny
// write, deny read, deny none) times access (read, write, both).
constexpr const char* kModeNames[15] = {"C r", "C w", "C rw", "DA r", "DA w", "DA rw", "DW r", "DW w",
                                        "DW rw", "DR r", "DR w", "DR rw", "DN r", "DN w", "DN rw"};

// DOS's open-conflict table between two processes: row = the open that
// holds the file, column = the open that comes second; x = refused.
constexpr const char* kConflicts[15] = {
    // C: r w b  DA: r w b  DW: r w b  DR: r w b  DN: r w b
    "xxxxxxxxxxxxxxx",  // C r
    "xxxxxxxxxxxxxxx",  // C w
    "xxxxxxxxxxxxxxx",  // C rw
    "xxxxxxxxxxxxxxx",  // DA r
    "xxxxxxxxxxxxxxx",  // DA w
    "xxxxxxxxxxxxxxx",  // DA rw
    "xxxxxx.xxxxx.xx",  // DW r
    "xxxxxxxxx.xx.xx",  // DW w
    "xxxxxxxxxxxx.xx",  // DW rw
    "xxxxxxx.xxxxx.x",  // DR r
    "xxxxxxxxxx.xx.x",  // DR w
    "xxxxxxxxxxxxx.x",  // DR rw
    "xxxxxx...xxx...",  // DN r
    "xxxxxxxxx......",  // DN w
    "xxxxxxxxxxxx...",  // DN rw
};

dos::ShareMode Mode(int index) {
  dos::ShareMode m;
  m.sharing = static_cast<u8>(index / 3);
  m.reads = index % 3 != 1;
  m.writes = index % 3 != 0;
  return m;
}

// The open mode byte of function 3Dh for a mode of the table.
u8 OpenModeByte(int index) { return static_cast<u8>((index / 3) << 4 | (index % 3)); }

bool Refused(int existing, int incoming, bool same_process) {
  // One process may open a file it holds in compatibility mode again in it.
  if (same_process && existing < 3 && incoming < 3) return false;
  return kConflicts[existing][incoming] == 'x';
}

TEST(SharingRule, EveryPairOfModes) {
  for (bool same : {false, true}) {
    for (int e = 0; e < 15; ++e) {
      for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(dos::SharingConflict(Mode(e), Mode(i), same), Refused(e, i, same))
            << kModeNames[e] << " then " << kModeNames[i] << (same ? ", one process" : "");
      }
    }
  }
}

// The mode an open takes: a cut writes whatever the access, and a
// compatibility read of a read-only file is a deny-write read.
TEST(SharingRule, TheModeAnOpenTakes) {
  struct {
    u8 access, sharing;
    bool cuts, read_only;
    int mode;  // index into the table
  } cases[] = {
      {dos::kOpenRead, dos::kSharingCompat, false, false, 0},
      {dos::kOpenRead, dos::kSharingCompat, false, true, 6},  // deny write, read
      {dos::kOpenReadWrite, dos::kSharingCompat, false, true, 2},
      {dos::kOpenRead, dos::kSharingDenyNone, false, true, 12},
      {dos::kOpenRead, dos::kSharingDenyNone, true, false, 14},  // an sopen with O_TRUNC
      {dos::kOpenWrite, dos::kSharingDenyRead, false, false, 10},
      {dos::kOpenReadWrite, dos::kSharingDenyAll, false, false, 5},
  };
  for (const auto& c : cases) {
    dos::ShareMode m = dos::TakenMode(c.access, c.sharing, c.cuts, c.read_only);
    dos::ShareMode want = Mode(c.mode);
    EXPECT_EQ(m.sharing, want.sharing) << kModeNames[c.mode];
    EXPECT_EQ(m.reads, want.reads) << kModeNames[c.mode];
    EXPECT_EQ(m.writes, want.writes) << kModeNames[c.mode];
  }
}

// The same table through the opens of two stations on one disk, and of one
// station twice: the bytes the opens hold on the host file say what the
// rule says.
TEST(SharingRule, EveryPairOfModesThroughTwoStations) {
  TestMachine a;
  TestMachine b(TestMachine::SameDisk(a));
  a.WriteFile("C:\\SHARED.DAT", "x");
  for (int e = 0; e < 15; ++e) {
    for (int i = 0; i < 15; ++i) {
      SCOPED_TRACE(std::string(kModeNames[e]) + " then " + kModeNames[i]);
      u16 first = 0, second = 0, again = 0;
      ASSERT_EQ(a.dos().Open("C:\\SHARED.DAT", OpenModeByte(e), &first), 0);
      u16 other = b.dos().Open("C:\\SHARED.DAT", OpenModeByte(i), &second);
      EXPECT_EQ(other, Refused(e, i, false) ? dos::kErrSharingViolation : 0);
      if (other == 0) b.dos().Close(second);
      u16 same = a.dos().Open("C:\\SHARED.DAT", OpenModeByte(i), &again);
      EXPECT_EQ(same, Refused(e, i, true) ? dos::kErrSharingViolation : 0) << "one station";
      if (same == 0) a.dos().Close(again);
      a.dos().Close(first);
    }
  }
}

}  // namespace
