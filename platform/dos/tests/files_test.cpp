// Handles, sharing modes, byte locks, names, attributes and searches.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ctime>

#include "testing/test_machine.h"

namespace {

using dos::u16;
using dos::u32;
using pctest::TestMachine;

// Passes the mode byte through unchanged, so a caller that names no sharing bits gets an open with
// those bits zero.
u16 OpenH(dos::Dos& d, const char* path, dos::u8 mode, u16* h) { return d.Open(path, mode, h); }

TEST(Handles, CreateWriteSeekReadClose) {
  TestMachine m;
  u16 h = 0, written = 0, got = 0;
  ASSERT_EQ(m.dos().Create("C:\\new.dat", 0, &h), 0);
  // Handles 0 to 4 are the standard devices of a DOS process, so the first file a program opens
  // gets 5 or more.
  EXPECT_GE(h, 5);
  EXPECT_EQ(m.dos().Write(h, "hello world", 11, &written), 0);
  EXPECT_EQ(written, 11);
  u32 pos = 0;
  // The offset is signed and counts from the end here: 11 bytes less 5 puts the pointer at 6, the
  // "w" of "world".
  EXPECT_EQ(m.dos().Seek(h, -5, dos::kSeekEnd, &pos), 0);
  EXPECT_EQ(pos, 6u);
  char buf[16] = {};
  // Asking for 16 bytes with 5 left is no error: the call returns 0 and the count tells how much
  // arrived. The string below is therefore built from got and not from a terminator in buf.
  EXPECT_EQ(m.dos().Read(h, buf, 16, &got), 0);
  EXPECT_EQ(std::string(buf, got), "world");
  EXPECT_EQ(m.dos().Close(h), 0);
  // A closed handle is free at once, so closing it again must be told apart from a first close.
  EXPECT_EQ(m.dos().Close(h), dos::kErrInvalidHandle);
  EXPECT_EQ(m.ReadFile("C:\\NEW.DAT"), "hello world");
  EXPECT_TRUE(m.Exists(m.Root() + "/C/NEW.DAT"));  // new names are upper case

  // Create truncates an existing file; CreateNew refuses one.
  ASSERT_EQ(m.dos().Create("C:\\NEW.DAT", 0, &h), 0);
  m.dos().Close(h);
  EXPECT_EQ(m.ReadFile("C:\\NEW.DAT"), "");
  EXPECT_EQ(m.dos().CreateNew("C:\\NEW.DAT", 0, &h), dos::kErrFileExists);
  EXPECT_EQ(m.dos().CreateNew("C:\\NEW2.DAT", 0, &h), 0);
  m.dos().Close(h);

  // Access rights of the handle.
  ASSERT_EQ(OpenH(m.dos(), "C:\\NEW.DAT", dos::kOpenRead, &h), 0);
  EXPECT_EQ(m.dos().Write(h, "x", 1, &written), dos::kErrAccessDenied);
  m.dos().Close(h);
  ASSERT_EQ(OpenH(m.dos(), "C:\\NEW.DAT", dos::kOpenWrite, &h), 0);
  EXPECT_EQ(m.dos().Read(h, buf, 1, &got), dos::kErrAccessDenied);
  m.dos().Close(h);
  // Access codes are 0 for read, 1 for write and 2 for both; 3 names no access and is refused
  // before the file matters.
  EXPECT_EQ(OpenH(m.dos(), "C:\\NEW.DAT", 0x03, &h), dos::kErrInvalidAccess);
  // Handle 77 lies outside the process's table, which ends at 19, so the number itself has to be
  // checked before it is used to look anything up.
  EXPECT_EQ(m.dos().Read(77, buf, 1, &got), dos::kErrInvalidHandle);
}

TEST(Handles, OpenErrors) {
  TestMachine m;
  m.MakeDir("C:\\DIR");
  u16 h = 0;
  // The rows separate a missing last name (file not found) from a missing directory on the way to
  // it (path not found). A directory or the root does exist, but cannot be opened as a file, hence
  // access denied.
  struct { const char* path; u16 error; } cases[] = {
      {"C:\\MISSING.TXT", dos::kErrFileNotFound},
      {"C:\\NODIR\\X.TXT", dos::kErrPathNotFound},
      {"C:\\DIR", dos::kErrAccessDenied},
      {"C:\\", dos::kErrAccessDenied},
      {"Q:\\X.TXT", dos::kErrInvalidDrive},
      {"C:\\BAD\"NAME", dos::kErrPathNotFound},
  };
  for (auto& c : cases) EXPECT_EQ(m.dos().Open(c.path, dos::kOpenRead, &h), c.error) << c.path;
  // Create makes the last name only. A missing parent directory is an error here and is not made
  // along the way.
  EXPECT_EQ(m.dos().Create("C:\\NODIR\\X.TXT", 0, &h), dos::kErrPathNotFound);
  EXPECT_EQ(m.dos().Create("C:\\DIR", 0, &h), dos::kErrAccessDenied);
  // A long name is cut to 8.3 when the file is made.
  ASSERT_EQ(m.dos().Create("C:\\LONGFILENAME.TEXT", 0, &h), 0);
  m.dos().Close(h);
  EXPECT_TRUE(m.Exists(m.Root() + "/C/LONGFILE.TEX"));
  EXPECT_EQ(m.dos().Open("C:\\LONGFILENAME.TEXT", dos::kOpenRead, &h), 0);  // as DOS cuts it
  m.dos().Close(h);
  // ".." never leaves the drive's root.
  ASSERT_EQ(m.dos().Create("C:\\..\\..\\ESCAPE.TXT", 0, &h), 0);
  m.dos().Close(h);
  EXPECT_TRUE(m.Exists(m.Root() + "/C/ESCAPE.TXT"));
  EXPECT_FALSE(m.Exists(m.Root() + "/ESCAPE.TXT"));
  // The path has 3 + 130 = 133 characters. It is refused as a whole, unlike LONGFILENAME above,
  // whose name is short enough to be cut to eight letters.
  EXPECT_EQ(m.dos().MkDir(("C:\\" + std::string(130, 'D')).c_str()), dos::kErrPathNotFound);
  // The hex escape stops at the dot, so the name holds the single byte 0x82. A name with this byte
  // beyond ASCII is answered as a bad path, and no file is made.
  EXPECT_EQ(m.dos().Create("C:\\CAF\x82.TXT", 0, &h), dos::kErrPathNotFound);
}

// A symbolic link at a file's name is not followed, and one that leads
// nowhere cannot be made into a file: neither counts as a name that other
// processes keep changing (which a create answers with 32), and nothing is
// written through the link.
TEST(Handles, LinksAtAFilesNameAreNotFollowed) {
  TestMachine m;
  m.WriteFile("C:\\REAL.DAT", "real");
  const std::string c = m.HostPath("C:\\");
  // The target is relative, and the host resolves it from the link's own directory, so LINK.DAT
  // leads to the REAL.DAT written above.
  ASSERT_EQ(symlink("REAL.DAT", (c + "/LINK.DAT").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/dir/file", (c + "/NOWHERE.DAT").c_str()), 0);
  struct {
    const char* what;
    const char* path;
    bool create;
    u16 error;
  } cases[] = {
      {"open through a link", "C:\\LINK.DAT", false, dos::kErrFileNotFound},
      {"create over a link", "C:\\LINK.DAT", true, dos::kErrFileNotFound},
      {"open a link that leads nowhere", "C:\\NOWHERE.DAT", false, dos::kErrFileNotFound},
      {"create at a link that leads nowhere", "C:\\NOWHERE.DAT", true, dos::kErrAccessDenied},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    u16 h = 0;
    u16 e = k.create ? m.dos().Create(k.path, 0, &h) : m.dos().Open(k.path, dos::kOpenRead, &h);
    EXPECT_EQ(e, k.error);
    if (e == 0) m.dos().Close(h);
  }
  // Had the create gone through LINK.DAT, it would have truncated the target and this would read
  // back empty.
  EXPECT_EQ(m.ReadFile("C:\\REAL.DAT"), "real");
  struct stat st;
  // lstat looks at the link itself. Plain stat would follow it and report the regular file behind
  // it, hiding whether the link was replaced.
  EXPECT_EQ(lstat((c + "/LINK.DAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Handles, HandleTableIsLimitedAndPerProcess) {
  TestMachine m;
  m.WriteFile("C:\\F", "data");
  // The opens that fill this list are reads that deny nothing, so they never conflict with one
  // another. What ends the loop is the full table and not a sharing error.
  std::vector<u16> hs;
  u16 h = 0, e = 0;
  while ((e = m.dos().Open("C:\\F", dos::kOpenRead | dos::kShareDenyNone, &h)) == 0) hs.push_back(h);
  EXPECT_EQ(e, dos::kErrTooManyOpenFiles);
  // A table of 20 entries less the 5 standard handles leaves room for 15 files.
  EXPECT_EQ(hs.size(), 15u);  // 5 to 19
  // Another process (PSP) has its own table.
  m.dos().SetPsp(0x2000);
  EXPECT_EQ(m.dos().Open("C:\\F", dos::kOpenRead | dos::kShareDenyNone, &h), 0);
  // The new process gets the lowest free number of its own table. The first process holds a handle
  // 5 too at this moment, and the two are different opens.
  EXPECT_EQ(h, 5);
  m.dos().SetPsp(m.dos().OwnPsp());
  for (u16 x : hs) m.dos().Close(x);
  // The other process's handle still works from there.
  m.dos().SetPsp(0x2000);
  char c = 0;
  u16 got = 0;
  // Handle 5 of the first process was closed just before, with the same number. Reading "d", the
  // first byte, shows that the close went by process and that this open has its own file position.
  EXPECT_EQ(m.dos().Read(5, &c, 1, &got), 0);
  EXPECT_EQ(c, 'd');
}

TEST(Handles, ZeroLengthWriteSetsTheEnd) {
  TestMachine m;
  m.WriteFile("C:\\INDEX.DAT", std::string(3000, 'r'));
  u16 h = 0, w = 0;
  ASSERT_EQ(m.dos().Open("C:\\INDEX.DAT", dos::kOpenReadWrite | dos::kShareDenyWrite, &h), 0);
  // The position is 2 * 1096 = 2192, inside the 3000 bytes. A null pointer for the new position is
  // accepted when the caller has no use for it.
  ASSERT_EQ(m.dos().Seek(h, 1096 * 2, dos::kSeekSet, nullptr), 0);
  // A count of zero moves the end of the file to the current position, so 3000 bytes become 2192.
  // A shortcut that returned early on an empty write would break programs that shorten files this
  // way.
  EXPECT_EQ(m.dos().Write(h, "", 0, &w), 0);
  EXPECT_EQ(m.ReadFile("C:\\INDEX.DAT").size(), 2192u);
  ASSERT_EQ(m.dos().Seek(h, 4000, dos::kSeekSet, nullptr), 0);  // extends as well
  EXPECT_EQ(m.dos().Write(h, "", 0, &w), 0);
  m.dos().Close(h);
  // The second write lengthened the file from 2192 to 4000, and the 4000 - 2192 = 1808 new bytes
  // read as zeros.
  EXPECT_EQ(m.ReadFile("C:\\INDEX.DAT"), std::string(2192, 'r') + std::string(1808, '\0'));
}

// Sharing: the second open against the first, access | sharing.
TEST(Sharing, ModesBetweenTwoOpens) {
  // Two opens fit together when each one's access is permitted by the other's sharing, so the
  // check runs both ways. In the fourth row the first open denies nothing, yet the second is
  // refused with 32, because it denies writing while the first already holds write access.
  struct Case {
    dos::u8 first, second;
    u16 error;
  } cases[] = {
      {dos::kOpenRead | dos::kShareDenyWrite, dos::kOpenReadWrite | dos::kShareDenyNone, 32},
      {dos::kOpenRead | dos::kShareDenyWrite, dos::kOpenRead | dos::kShareDenyNone, 0},
      {dos::kOpenRead | dos::kShareDenyWrite, dos::kOpenRead | dos::kShareDenyWrite, 0},
      {dos::kOpenReadWrite | dos::kShareDenyNone, dos::kOpenRead | dos::kShareDenyWrite, 32},
      {dos::kOpenReadWrite | dos::kShareDenyNone, dos::kOpenReadWrite | dos::kShareDenyNone, 0},
      {dos::kOpenRead | dos::kShareDenyAll, dos::kOpenRead | dos::kShareDenyNone, 32},
      {dos::kOpenRead | dos::kShareDenyNone, dos::kOpenWrite | dos::kShareDenyRead, 32},
      {dos::kOpenWrite | dos::kShareDenyRead, dos::kOpenWrite | dos::kShareDenyNone, 0},
      {dos::kOpenWrite | dos::kShareDenyRead, dos::kOpenRead | dos::kShareDenyNone, 32},
  };
  for (const Case& c : cases) {
    TestMachine a;
    TestMachine b(TestMachine::SameDisk(a));  // a second process on the same disk
    a.WriteFile("C:\\SHARED.DAT", "x");
    u16 ha = 0, hb = 0, ha2 = 0;
    ASSERT_EQ(a.dos().Open("C:\\SHARED.DAT", c.first, &ha), 0);
    // The lower case path has to reach the same sharing record as the upper case one. If the
    // record went by the spelling, the two opens would not see each other.
    EXPECT_EQ(b.dos().Open("C:\\shared.dat", c.second, &hb), c.error)
        << std::hex << int(c.first) << " then " << int(c.second);
    // Within one process the same rules hold.
    EXPECT_EQ(a.dos().Open("C:\\SHARED.DAT", c.second, &ha2), c.error);
    // The comma keeps both closes under the one condition. When the opens were refused, hb and ha2
    // hold no handle that could be closed.
    if (c.error == 0) b.dos().Close(hb), a.dos().Close(ha2);
    a.dos().Close(ha);
    // The mode refused or granted above must now succeed, which shows that the first open, and
    // nothing left behind by a failed attempt, was what stood in its way.
    EXPECT_EQ(b.dos().Open("C:\\SHARED.DAT", c.second, &hb), 0) << "free after close";
  }
}

// Compatibility mode against every other open: the second open in another
// process and in the same process, on a normal and on a read-only file.
TEST(Sharing, CompatibilityMode) {
  constexpr dos::u8 kCompatR = dos::kOpenRead | dos::kShareCompat;
  constexpr dos::u8 kCompatRW = dos::kOpenReadWrite | dos::kShareCompat;
  struct Case {
    bool read_only;
    dos::u8 first, second;
    u16 other, same;  // the second open's answer in another / the same process
  } cases[] = {
      {false, kCompatRW, kCompatRW, 32, 0},
      {false, kCompatR, kCompatR, 32, 0},
      {false, kCompatR, dos::kOpenRead | dos::kShareDenyNone, 32, 32},
      {false, kCompatRW, dos::kOpenRead | dos::kShareDenyWrite, 32, 32},
      {false, dos::kOpenRead | dos::kShareDenyNone, kCompatR, 32, 32},
      {false, dos::kOpenRead | dos::kShareDenyWrite, kCompatR, 32, 32},
      {false, dos::kOpenReadWrite | dos::kShareDenyNone, kCompatRW, 32, 32},
      // A compatibility read of a read-only file is a deny-write read.
      {true, kCompatR, kCompatR, 0, 0},
      {true, kCompatR, dos::kOpenRead | dos::kShareDenyNone, 0, 0},
      {true, kCompatR, dos::kOpenRead | dos::kShareDenyWrite, 0, 0},
      {true, dos::kOpenRead | dos::kShareDenyNone, kCompatR, 0, 0},
      {true, kCompatR, dos::kOpenRead | dos::kShareDenyAll, 32, 32},
      {true, dos::kOpenRead | dos::kShareDenyRead, kCompatR, 32, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.read_only ? "read-only " : "") << std::hex
                                    << int(c.first) << " then " << int(c.second));
    TestMachine a;
    TestMachine b(TestMachine::SameDisk(a));
    a.WriteFile("C:\\WORK.$$$", "x");
    if (c.read_only) {
      // The attribute is set before the first open, since a compatibility read is treated
      // differently depending on whether the file is read-only at that time.
      ASSERT_EQ(a.dos().SetAttributes("C:\\WORK.$$$", dos::kAttrReadOnly), 0);
    }
    u16 ha = 0, hb = 0, ha2 = 0;
    ASSERT_EQ(a.dos().Open("C:\\WORK.$$$", c.first, &ha), 0);
    EXPECT_EQ(b.dos().Open("C:\\WORK.$$$", c.second, &hb), c.other);
    EXPECT_EQ(a.dos().Open("C:\\WORK.$$$", c.second, &ha2), c.same);
    // The same process's second open neither frees nor widens the first.
    if (c.same == 0) {
      // In the first row the same process now holds two opens and the other process is still
      // refused with 32: the second open must not replace the record of the first.
      EXPECT_EQ(b.dos().Open("C:\\WORK.$$$", c.second, &hb), c.other);
      a.dos().Close(ha2);
    }
    if (c.other == 0) {
      b.dos().Close(hb);
    }
    // One of the two opens is closed and the other remains, so the answer must not change. An
    // implementation that dropped the whole record on the first close would let the other process
    // in here.
    EXPECT_EQ(b.dos().Open("C:\\WORK.$$$", c.second, &hb), c.other)
        << "after the same-process close";
    if (c.other == 0) {
      b.dos().Close(hb);
    }
    a.dos().Close(ha);
    EXPECT_EQ(b.dos().Open("C:\\WORK.$$$", c.second, &hb), 0) << "free after close";
  }
}

// A file another program created (3Ch opens in compatibility mode) is
// neither created over nor deleted; its own program may create it again.
TEST(Sharing, CreateOverAFileAnotherProgramCreated) {
  TestMachine a;
  TestMachine b(TestMachine::SameDisk(a));
  u16 ha = 0, hb = 0, w = 0;
  ASSERT_EQ(a.dos().Create("C:\\USERROLL.$$$", 0, &ha), 0);
  ASSERT_EQ(a.dos().Write(ha, "first run", 9, &w), 0);
  EXPECT_EQ(b.dos().Create("C:\\USERROLL.$$$", 0, &hb), dos::kErrSharingViolation);
  // CreateNew meets the same conflict as Create, but the existing name decides its answer: 80 and
  // not 32.
  EXPECT_EQ(b.dos().CreateNew("C:\\USERROLL.$$$", 0, &hb), dos::kErrFileExists);
  // Delete reports a file in use as access denied, where Open and Create report a sharing
  // violation.
  EXPECT_EQ(b.dos().Delete("C:\\USERROLL.$$$"), dos::kErrAccessDenied);
  // Even a read that denies nothing is refused, because a compatibility open by one process shuts
  // out other processes whatever they ask for.
  EXPECT_EQ(b.dos().Open("C:\\USERROLL.$$$", dos::kOpenRead | dos::kShareDenyNone, &hb),
            dos::kErrSharingViolation);
  EXPECT_EQ(a.ReadFile("C:\\USERROLL.$$$"), "first run");
  u16 again = 0;
  // The first handle is still open here. The same process may create over its own compatibility
  // open, and the file is truncated under it.
  ASSERT_EQ(a.dos().Create("C:\\USERROLL.$$$", 0, &again), 0);
  EXPECT_EQ(a.ReadFile("C:\\USERROLL.$$$"), "");
  a.dos().Close(again);
  // Both handles have to go before the other process can create the file; either of them would
  // keep it out.
  a.dos().Close(ha);
  EXPECT_EQ(b.dos().Create("C:\\USERROLL.$$$", 0, &hb), 0);
}

TEST(Sharing, CreateAndDeleteRespectOpens) {
  TestMachine a;
  TestMachine b(TestMachine::SameDisk(a));
  a.WriteFile("C:\\BOOK.TAB", "keep");
  u16 ha = 0, hb = 0;
  ASSERT_EQ(a.dos().Open("C:\\BOOK.TAB", dos::kOpenRead | dos::kShareDenyWrite, &ha), 0);
  // Create needs write access, which the deny-write open forbids. The conflict must be found
  // before the file is truncated, as the content check below confirms.
  EXPECT_EQ(b.dos().Create("C:\\BOOK.TAB", 0, &hb), dos::kErrSharingViolation);
  EXPECT_EQ(b.dos().Delete("C:\\BOOK.TAB"), dos::kErrAccessDenied);
  EXPECT_EQ(a.ReadFile("C:\\BOOK.TAB"), "keep");  // not truncated
  a.dos().Close(ha);
  EXPECT_EQ(b.dos().Delete("C:\\BOOK.TAB"), 0);
}

// Sharing and locks between two host processes.
TEST(Sharing, BetweenHostProcesses) {
  TestMachine a;
  a.WriteFile("C:\\MAIL.DAT", std::string(100, 'm'));
  // The pipes put the two processes in step: through ready the child tells that it holds the file
  // and its lock, and through done the parent tells that it has finished looking.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  if (child == 0) {
    // The second machine is built after the fork, so its open and its lock belong to the child
    // process on the host.
    TestMachine b(TestMachine::SameDisk(a));
    u16 h = 0;
    // The lock is tried only if the open succeeded, and one letter reports both. Offset 10 with
    // length 5 covers bytes 10 to 14.
    char ok = b.dos().Open("C:\\MAIL.DAT", dos::kOpenReadWrite | dos::kShareDenyWrite, &h) == 0 &&
                      b.dos().Lock(h, 10, 5) == 0
                  ? 'y'
                  : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    char c;
    // This read blocks while the parent makes its checks. If the child left earlier, its lock and
    // sharing mode would be gone before they were seen.
    if (read(done[0], &c, 1) != 1) _exit(3);
    // _exit ends the process without running destructors, so neither b nor the inherited copy of a
    // is torn down here, and the child does not go on into the remaining tests. The file was not
    // closed, which leaves the release to the end of the process.
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  u16 h = 0, got = 0;
  EXPECT_EQ(a.dos().Open("C:\\MAIL.DAT", dos::kOpenReadWrite | dos::kShareDenyNone, &h),
            dos::kErrSharingViolation);
  ASSERT_EQ(a.dos().Open("C:\\MAIL.DAT", dos::kOpenRead | dos::kShareDenyNone, &h), 0);
  char buf[10];
  // Byte 12 lies inside the locked range 10 to 14 and byte 15 is the first one after it, so the
  // pair of reads checks that the end of the range is exclusive.
  EXPECT_EQ(a.dos().Seek(h, 12, dos::kSeekSet, nullptr), 0);
  EXPECT_EQ(a.dos().Read(h, buf, 1, &got), dos::kErrLockViolation);
  EXPECT_EQ(a.dos().Seek(h, 15, dos::kSeekSet, nullptr), 0);
  EXPECT_EQ(a.dos().Read(h, buf, 1, &got), 0);
  EXPECT_EQ(got, 1);
  char c = 'x';
  ASSERT_EQ(write(done[1], &c, 1), 1);
  int status = 0;
  // Waiting comes first because the host releases the child's locks when the process ends;
  // checking sooner would race with that. An exit status of 2 or 3 would point to the pipe that
  // failed.
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child is gone: its lock and its deny-write went with it.
  EXPECT_EQ(a.dos().Seek(h, 12, dos::kSeekSet, nullptr), 0);
  // The same handle that was refused at byte 12 can now read it, so the lock is looked up at each
  // read and not remembered from the open.
  EXPECT_EQ(a.dos().Read(h, buf, 1, &got), 0);
  a.dos().Close(h);
  EXPECT_EQ(a.dos().Open("C:\\MAIL.DAT", dos::kOpenReadWrite | dos::kShareDenyNone, &h), 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// Two rules of DOS's own sharing tables: the attributes of a file that
// another process holds open stay as they are (5: DOS needs the file to
// itself), and an open mode with the reserved bit 3 set is no access code
// (12: DOS takes the mode's low four bits as the access).
TEST(Sharing, TwoRulesOfDos) {
  TestMachine a;
  TestMachine b(TestMachine::SameDisk(a));
  a.WriteFile("C:\\BOOK.TAB", "t");
  u16 h = 0, attr = 0;
  ASSERT_EQ(a.dos().Open("C:\\BOOK.TAB", dos::kOpenRead | dos::kShareDenyNone, &h), 0);
  EXPECT_EQ(b.dos().SetAttributes("C:\\BOOK.TAB", dos::kAttrReadOnly), dos::kErrAccessDenied);
  EXPECT_EQ(b.dos().SetAttributes("C:\\BOOK.TAB", dos::kAttrHidden), dos::kErrAccessDenied);
  ASSERT_EQ(b.dos().GetAttributes("C:\\BOOK.TAB", &attr), 0);
  EXPECT_EQ(attr, 0) << "unchanged";
  a.dos().Close(h);
  EXPECT_EQ(b.dos().SetAttributes("C:\\BOOK.TAB", dos::kAttrReadOnly | dos::kAttrHidden), 0);
  ASSERT_EQ(b.dos().GetAttributes("C:\\BOOK.TAB", &attr), 0);
  EXPECT_EQ(attr, dos::kAttrReadOnly | dos::kAttrHidden);
  EXPECT_EQ(b.dos().SetAttributes("C:\\BOOK.TAB", 0), 0);

  // Each value has bit 3 set: 0x0A is read/write plus the bit, 0x18 and 0x48 add sharing bits, and
  // 0x8A adds bit 7. Masking the access with three bits would wrongly take 0x0A for plain
  // read/write.
  for (dos::u8 mode : {0x08, 0x0A, 0x18, 0x48, 0x8A}) {
    EXPECT_EQ(a.dos().Open("C:\\BOOK.TAB", mode, &h), dos::kErrInvalidAccess) << int(mode);
    EXPECT_EQ(a.dos().OpenShared("C:\\NEW.TAB", mode, 1, &h), dos::kErrInvalidAccess) << int(mode);
  }
  // The mode is judged before the disk is touched, so a refused OpenShared leaves no new file
  // behind.
  EXPECT_FALSE(a.Exists("C:\\NEW.TAB"));
  // Bit 7 (no inheritance) is part of a valid mode.
  ASSERT_EQ(a.dos().Open("C:\\BOOK.TAB", 0x80 | dos::kOpenRead | dos::kShareDenyNone, &h), 0);
  a.dos().Close(h);
}

TEST(Locks, RangesAndMandatoryChecks) {
  TestMachine a;
  TestMachine b(TestMachine::SameDisk(a));
  // The file's bytes are 0 to 2047, which makes offset 2048 the first position behind its end.
  a.WriteFile("C:\\DOVRANT.LCK", std::string(2048, 0));
  u16 ha = 0, hb = 0, got = 0, w = 0;
  ASSERT_EQ(a.dos().Open("C:\\DOVRANT.LCK", dos::kOpenRead | dos::kShareDenyNone, &ha), 0);
  ASSERT_EQ(b.dos().Open("C:\\DOVRANT.LCK", dos::kOpenReadWrite | dos::kShareDenyNone, &hb), 0);
  EXPECT_EQ(a.dos().Lock(ha, 0, 1), 0);  // a read-only open can lock
  EXPECT_EQ(a.dos().Lock(ha, 0, 1), dos::kErrLockViolation);  // overlaps its own lock
  EXPECT_EQ(a.dos().Lock(ha, 2048, 1), 0);                    // behind the end of file
  // The range 0 to 3 includes the locked byte 0, and one shared byte is enough for a refusal. Byte
  // 1 by itself is free, so the next lock is granted.
  EXPECT_EQ(b.dos().Lock(hb, 0, 4), dos::kErrLockViolation);
  EXPECT_EQ(b.dos().Lock(hb, 1, 1), 0);
  char buf[4];
  b.dos().Seek(hb, 0, dos::kSeekSet, nullptr);
  // Locks are mandatory: a plain read or write is refused, even though this process never asked
  // for a lock on the byte.
  EXPECT_EQ(b.dos().Read(hb, buf, 1, &got), dos::kErrLockViolation);
  EXPECT_EQ(b.dos().Write(hb, "z", 1, &w), dos::kErrLockViolation);
  b.dos().Seek(hb, 2048, dos::kSeekSet, nullptr);
  // A read at the end of the file would normally succeed with 0 bytes. The lock answers first, and
  // the last lines of the test show the normal result once it is gone.
  EXPECT_EQ(b.dos().Read(hb, buf, 1, &got), dos::kErrLockViolation);
  // The holder itself reads and writes its own range.
  a.dos().Seek(ha, 0, dos::kSeekSet, nullptr);
  EXPECT_EQ(a.dos().Read(ha, buf, 1, &got), 0);
  EXPECT_EQ(got, 1);
  // Unlock must name a locked region exactly.
  EXPECT_EQ(a.dos().Unlock(ha, 0, 2), dos::kErrLockViolation);
  EXPECT_EQ(a.dos().Unlock(ha, 0, 1), 0);
  b.dos().Seek(hb, 0, dos::kSeekSet, nullptr);
  EXPECT_EQ(b.dos().Read(hb, buf, 1, &got), 0);
  // Closing releases the locks.
  b.dos().Seek(hb, 2048, dos::kSeekSet, nullptr);
  a.dos().Close(ha);
  EXPECT_EQ(b.dos().Read(hb, buf, 1, &got), 0);
  EXPECT_EQ(got, 0);
}

TEST(Names, DeleteRenameMkDirRmDir) {
  TestMachine m;
  m.WriteFile("C:\\A.TXT", "a");
  m.WriteFile("C:\\B.TXT", "b");
  m.MakeDir("C:\\SUB");
  // Rename does not replace an existing target. The host's own rename would, so the target has to
  // be checked first; B.TXT must survive this.
  EXPECT_EQ(m.dos().Rename("C:\\A.TXT", "C:\\B.TXT"), dos::kErrAccessDenied);
  // A rename may move a file to another directory of the drive, and the new name is stored in
  // upper case although it was given in lower case.
  EXPECT_EQ(m.dos().Rename("C:\\A.TXT", "C:\\SUB\\c.txt"), 0);
  EXPECT_EQ(m.ReadFile("C:\\SUB\\C.TXT"), "a");
  EXPECT_TRUE(m.Exists(m.Root() + "/C/SUB/C.TXT"));
  EXPECT_EQ(m.dos().Rename("C:\\NONE.TXT", "C:\\X.TXT"), dos::kErrFileNotFound);
  EXPECT_EQ(m.dos().Delete("C:\\NONE.TXT"), dos::kErrFileNotFound);
  EXPECT_EQ(m.dos().Delete("C:\\NODIR\\X"), dos::kErrPathNotFound);
  EXPECT_EQ(m.dos().Delete("C:\\SUB"), dos::kErrAccessDenied);
  EXPECT_EQ(m.dos().Delete("C:\\B.TXT"), 0);
  EXPECT_FALSE(m.Exists("C:\\B.TXT"));

  EXPECT_EQ(m.dos().MkDir("C:\\sub\\new"), 0);
  EXPECT_TRUE(m.Exists(m.Root() + "/C/SUB/NEW"));
  // For MkDir a name that exists is access denied, while a missing parent is path not found.
  EXPECT_EQ(m.dos().MkDir("C:\\SUB\\NEW"), dos::kErrAccessDenied);
  EXPECT_EQ(m.dos().MkDir("C:\\NODIR\\NEW"), dos::kErrPathNotFound);
  EXPECT_EQ(m.dos().RmDir("C:\\SUB"), dos::kErrAccessDenied);  // not empty
  EXPECT_EQ(m.dos().ChDir("C:\\SUB\\NEW"), 0);
  // The directory is empty, and only its being current stops the removal. Changing back to the
  // root is what lets the same call succeed two lines further on.
  EXPECT_EQ(m.dos().RmDir("C:\\SUB\\NEW"), dos::kErrCurrentDirectory);
  EXPECT_EQ(m.dos().ChDir("C:\\"), 0);
  EXPECT_EQ(m.dos().RmDir("C:\\SUB\\NEW"), 0);
  EXPECT_EQ(m.dos().RmDir("C:\\SUB\\NEW"), dos::kErrPathNotFound);
  EXPECT_EQ(m.dos().RmDir("C:\\"), dos::kErrAccessDenied);
}

// The DOS device names stand for devices in every directory, with any
// extension: NUL and CON are there, the others cannot be reached; no host
// file is ever made for any of them.
TEST(Names, DeviceNames) {
  TestMachine m;
  m.MakeDir("C:\\MAIL");
  u16 h = 0, n = 0;
  ASSERT_EQ(m.dos().Create("C:\\MAIL\\nul.dat", 0, &h), 0);
  EXPECT_EQ(m.dos().Write(h, "gone", 4, &n), 0);
  // NUL swallows the data but reports the full count, so a program that checks for a short write
  // sees no disk-full condition.
  EXPECT_EQ(n, 4);
  char buf[8];
  ASSERT_EQ(m.dos().Open("C:\\NUL", dos::kOpenReadWrite, &h), 0);
  EXPECT_EQ(m.dos().Read(h, buf, 8, &n), 0);
  // Reading NUL succeeds with 0 bytes, which a program takes for the end of a file.
  EXPECT_EQ(n, 0);
  // The directory is checked before the device name counts: NUL is a device, but under the missing
  // NODIR it gives path not found.
  struct {
    const char* path;
    u16 error;
  } refused[] = {
      {"C:\\AUX", dos::kErrAccessDenied},        {"C:\\MAIL\\PRN.TXT", dos::kErrAccessDenied},
      {"C:\\com1", dos::kErrAccessDenied},       {"C:\\COM4.LOG", dos::kErrAccessDenied},
      {"C:\\MAIL\\lpt3", dos::kErrAccessDenied}, {"C:\\NODIR\\NUL", dos::kErrPathNotFound},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(m.dos().Create(c.path, 0, &h), c.error) << c.path;
    EXPECT_EQ(m.dos().Open(c.path, dos::kOpenRead, &h), c.error) << c.path;
  }
  EXPECT_EQ(m.dos().MkDir("C:\\CON"), dos::kErrAccessDenied);
  EXPECT_EQ(m.dos().Delete("C:\\MAIL\\NUL"), dos::kErrAccessDenied);
  EXPECT_EQ(m.dos().Rename("C:\\MAIL", "C:\\LPT1"), dos::kErrAccessDenied);
  // Names that only begin like a device are files.
  for (const char* file : {"C:\\NULL.TXT", "C:\\COM5", "C:\\CONFIG.SYS", "C:\\LPT4"}) {
    ASSERT_EQ(m.dos().Create(file, 0, &h), 0) << file;
    m.dos().Close(h);
  }
  // Each host name is collected with a space in front, so the searches below can tell where a name
  // starts.
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(m.Root() + "/C"))
    names += " " + e.path().filename().string();
  for (const char* device : {"NUL", "AUX", "PRN", "COM1", "COM4", "LPT3", "CON"}) {
    // Searching for " NUL." finds the device with an extension and passes over NULL.TXT. The next
    // check finds it without one, and the space added at the end lets the last name in the list
    // match too.
    EXPECT_EQ(names.find(std::string(" ") + device + "."), std::string::npos) << names;
    EXPECT_EQ((" " + names + " ").find(std::string(" ") + device + " "), std::string::npos)
        << names;
  }
  EXPECT_FALSE(m.Exists(m.Root() + "/C/MAIL/NUL.DAT"));

  // CON writes to the console and reads the keys.
  m.SetKeys("ok\r");
  // The lambda captures nothing, so its findings come back through the exit code, where 1 means
  // that CON could not be opened, and through the captured output.
  auto r = m.Run(
      [](Pc& pc, int, char**) {
        u16 con = 0, w = 0, got = 0;
        if (pc.dos.Open("C:\\MAIL\\CON.TXT", dos::kOpenReadWrite, &con) != 0) return 1;
        char in[8] = {};
        pc.dos.Read(con, in, sizeof in, &got);
        // The count read is used as the count written, so the zeros that fill the rest of the
        // buffer stay out of the output.
        pc.dos.Write(con, in, got, &w);
        pc.dos.Write(con, "\n", 1, &w);
        return 0;
      },
      {"T"});
  EXPECT_EQ(r.code, 0);
  // The expected text is the three keys, carriage return included, followed by the line feed that
  // is written separately.
  EXPECT_EQ(r.out, "ok\r\n");
}

TEST(Names, CreateUnique) {
  TestMachine m;
  m.MakeDir("C:\\BOX");
  // The buffer is both input and output: it holds the directory with its trailing backslash, and
  // the generated name is appended in place, so it must have room to spare.
  char path[80] = "C:\\BOX\\";
  u16 h = 0;
  ASSERT_EQ(m.dos().CreateUnique(path, 0, &h), 0);
  m.dos().Close(h);
  // The directory takes 7 characters and the generated name 8, with no extension.
  ASSERT_EQ(std::strlen(path), 15u);
  EXPECT_EQ(std::string(path, 7), "C:\\BOX\\");
  EXPECT_TRUE(m.Exists(path));
  EXPECT_EQ(m.dos().Delete(path), 0);
  char second[80] = "C:\\BOX\\";
  char third[80] = "C:\\BOX\\";
  ASSERT_EQ(m.dos().CreateUnique(second, 0, &h), 0);
  m.dos().Close(h);
  ASSERT_EQ(m.dos().CreateUnique(third, 0, &h), 0);
  m.dos().Close(h);
  // The second file is still on the disk when the third is made, so the generator has to come up
  // with another name.
  EXPECT_STRNE(second, third);
  char missing[80] = "C:\\NOBOX\\";
  EXPECT_EQ(m.dos().CreateUnique(missing, 0, &h), dos::kErrPathNotFound);
}

TEST(Attributes, ReadOnlyHiddenSystem) {
  TestMachine m;
  m.WriteFile("C:\\RO.TXT", "r");
  m.MakeDir("C:\\DIR");
  u16 attr = 0, h = 0;
  EXPECT_EQ(m.dos().GetAttributes("C:\\RO.TXT", &attr), 0);
  EXPECT_EQ(attr, 0);
  EXPECT_EQ(m.dos().SetAttributes("C:\\RO.TXT", dos::kAttrReadOnly | dos::kAttrHidden), 0);
  EXPECT_EQ(m.dos().GetAttributes("C:\\RO.TXT", &attr), 0);
  EXPECT_EQ(attr, dos::kAttrReadOnly | dos::kAttrHidden);
  struct stat st;
  ASSERT_EQ(stat(m.HostPath("C:\\RO.TXT").c_str(), &st), 0);
  // Read-only is kept in the host's own permissions, as a cleared write bit for the owner, so host
  // programs see it as well.
  EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
  char xa[16] = {};
  ASSERT_GT(getxattr(m.HostPath("C:\\RO.TXT").c_str(), "user.DOSATTRIB", xa, sizeof xa), 0);
  // The extended attribute holds the hidden bit alone. Read-only was set in the same call but is
  // not stored here, which avoids two records of it that could disagree.
  EXPECT_STREQ(xa, "0x02");
  // The layer refuses writing, creating and deleting read-only files itself.
  EXPECT_EQ(m.dos().Open("C:\\RO.TXT", dos::kOpenReadWrite, &h), dos::kErrAccessDenied);
  EXPECT_EQ(m.dos().Create("C:\\RO.TXT", 0, &h), dos::kErrAccessDenied);
  EXPECT_EQ(m.dos().Delete("C:\\RO.TXT"), dos::kErrAccessDenied);
  EXPECT_EQ(m.dos().Open("C:\\RO.TXT", dos::kOpenRead, &h), 0);
  m.dos().Close(h);
  // Clearing the attributes has to come before the delete, which was refused a few lines above
  // while the file was read-only.
  EXPECT_EQ(m.dos().SetAttributes("C:\\RO.TXT", 0), 0);
  EXPECT_EQ(m.dos().Delete("C:\\RO.TXT"), 0);

  EXPECT_EQ(m.dos().GetAttributes("C:\\DIR", &attr), 0);
  EXPECT_EQ(attr, dos::kAttrDirectory);
  // The directory bit is not a caller's to set, even on something that is a directory. Setting the
  // other attributes works without it, and reading them back adds it.
  EXPECT_EQ(m.dos().SetAttributes("C:\\DIR", dos::kAttrDirectory), dos::kErrAccessDenied);
  // A directory keeps the read-only bit it is given (DOS stops nothing by it).
  EXPECT_EQ(m.dos().SetAttributes("C:\\DIR", dos::kAttrReadOnly | dos::kAttrHidden), 0);
  EXPECT_EQ(m.dos().GetAttributes("C:\\DIR", &attr), 0);
  EXPECT_EQ(attr, dos::kAttrDirectory | dos::kAttrReadOnly | dos::kAttrHidden);
  dos::FindData dir;
  // The search must ask for both directories and hidden entries to find this one. Read-only needs
  // no search bit, yet it appears in the result.
  ASSERT_EQ(m.dos().FindFirst("C:\\DIR", dos::kAttrDirectory | dos::kAttrHidden, &dir), 0);
  EXPECT_EQ(dir.attr, dos::kAttrDirectory | dos::kAttrReadOnly | dos::kAttrHidden);
  // Making a file inside the read-only directory must work. Mapping the bit to host permissions in
  // the way it is done for files could block this.
  ASSERT_EQ(m.dos().Create("C:\\DIR\\IN.TXT", 0, &h), 0);
  m.dos().Close(h);
  EXPECT_EQ(m.dos().SetAttributes("C:\\DIR", 0), 0);
  EXPECT_EQ(m.dos().GetAttributes("C:\\DIR", &attr), 0);
  EXPECT_EQ(attr, dos::kAttrDirectory);
  EXPECT_EQ(m.dos().GetAttributes("C:\\NONE", &attr), dos::kErrFileNotFound);
  // A created file carries the archive bit and the attributes asked for.
  ASSERT_EQ(m.dos().Create("C:\\SYS.BIN", dos::kAttrSystem, &h), 0);
  m.dos().Close(h);
  EXPECT_EQ(m.dos().GetAttributes("C:\\SYS.BIN", &attr), 0);
  EXPECT_EQ(attr, dos::kAttrSystem | dos::kAttrArchive);
}

TEST(Search, PatternsAndAttributes) {
  TestMachine m;
  m.WriteFile("C:\\BOX\\1A2B", "12345");
  m.WriteFile("C:\\BOX\\mail.dat", "");
  m.WriteFile("C:\\BOX\\WORK.FLD", "");
  m.WriteFile("C:\\BOX\\HIDDEN", "");
  m.WriteFile("C:\\BOX\\SYSTEM", "");
  m.WriteFile("C:\\BOX\\READONLY", "");
  // This name and the next do not fit 8.3. Searches leave them out instead of cutting them, so
  // they appear in none of the lists below.
  m.WriteFile("C:\\BOX\\long file name.txt", "");
  m.WriteFile("C:\\BOX\\toolongname", "");
  m.MakeDir("C:\\BOX\\SUBDIR");
  ASSERT_EQ(m.dos().SetAttributes("C:\\BOX\\HIDDEN", dos::kAttrHidden), 0);
  ASSERT_EQ(m.dos().SetAttributes("C:\\BOX\\SYSTEM", dos::kAttrSystem), 0);
  ASSERT_EQ(m.dos().SetAttributes("C:\\BOX\\READONLY", dos::kAttrReadOnly), 0);

  auto names = [&](const char* pattern, u16 attr) {
    std::string all;
    dos::FindData f;
    // FindFirst fills f with the state that FindNext carries on from, so the same object has to be
    // kept for the whole walk. The first nonzero answer ends it.
    for (u16 e = m.dos().FindFirst(pattern, attr, &f); e == 0; e = m.dos().FindNext(&f)) {
      all += std::string(all.empty() ? "" : " ") + f.name;
    }
    return all;
  };
  // A pattern with an empty extension matches names without one. Hidden, system and directory
  // entries stay out when the attribute is 0, while read-only files are listed.
  EXPECT_EQ(names("C:\\BOX\\*.", 0), "1A2B READONLY");
  EXPECT_EQ(names("C:\\BOX\\*.*", 0), "1A2B MAIL.DAT READONLY WORK.FLD");
  // Without a dot the pattern has an empty extension, so "*" gives the same list as "*." and not
  // that of "*.*".
  EXPECT_EQ(names("C:\\BOX\\*", 0), "1A2B READONLY");
  // Search attributes widen the result: the plain files remain and the hidden and system ones join
  // them, in name order.
  EXPECT_EQ(names("C:\\BOX\\*.*", dos::kAttrHidden | dos::kAttrSystem),
            "1A2B HIDDEN MAIL.DAT READONLY SYSTEM WORK.FLD");
  EXPECT_EQ(names("C:\\BOX\\*.*", dos::kAttrDirectory),
            ". .. 1A2B MAIL.DAT READONLY SUBDIR WORK.FLD");
  EXPECT_EQ(names("C:\\BOX\\*.FLD", 0), "WORK.FLD");
  EXPECT_EQ(names("C:\\BOX\\mail.DAT", 0), "MAIL.DAT");
  EXPECT_EQ(names("C:\\*.*", dos::kAttrDirectory), "BOX");  // no dot entries at the root

  dos::FindData f;
  ASSERT_EQ(m.dos().FindFirst("C:\\BOX\\1A2B", 0, &f), 0);
  EXPECT_EQ(f.size, 5u);
  EXPECT_EQ(f.attr, 0);
  EXPECT_EQ(m.dos().FindNext(&f), dos::kErrNoMoreFiles);
  // An existing directory without a match answers no more files, and a missing directory answers
  // path not found. Programs use the difference to tell an empty result from a wrong path.
  EXPECT_EQ(m.dos().FindFirst("C:\\BOX\\*.XYZ", 0, &f), dos::kErrNoMoreFiles);
  EXPECT_EQ(m.dos().FindFirst("C:\\NOBOX\\*.*", 0, &f), dos::kErrPathNotFound);
  // Naming a hidden file exactly does not help; without the hidden bit in the search it stays
  // invisible.
  EXPECT_EQ(m.dos().FindFirst("C:\\BOX\\HIDDEN", 0, &f), dos::kErrNoMoreFiles);
}

// Host names that differ only in case are one DOS name: every search finds
// it once, as the file that opening the name opens.
TEST(Search, CaseVariantsAreOneName) {
  // The first set has a host name spelled as DOS spells it, the second has three spellings of
  // which none is, and the third has a single lower case one.
  const std::vector<std::vector<std::string>> variants = {
      {"BOOK.TAB", "book.tab"},
      {"book.tab", "Book.Tab", "BOOK.tab"},
      {"book.tab"},
  };
  for (const auto& hosts : variants) {
    TestMachine m;
    std::string box = m.Root() + "/C/BOX/";
    m.MakeDir("C:\\BOX");
    // Sizes tell the files apart.
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      // The variants get 10, 20 and 30 bytes in turn, so a size identifies the host file behind
      // the common DOS name.
      m.WriteFile(box + hosts[i], std::string(10 * (i + 1), 'x'));
    }
    m.WriteFile(box + "OTHER.TAB", "o");
    SCOPED_TRACE(hosts[0] + " and " + std::to_string(hosts.size() - 1) + " more");
    u16 h = 0, got = 0;
    char buf[64] = {};
    ASSERT_EQ(m.dos().Open("C:\\BOX\\BOOK.TAB", dos::kOpenRead, &h), 0);
    // The buffer of 64 bytes is larger than the largest variant, so one read returns the whole
    // file and got equals its size.
    ASSERT_EQ(m.dos().Read(h, buf, sizeof buf, &got), 0);
    m.dos().Close(h);
    // The expected entry comes from the file that Open chose, not from a fixed preference. If Open
    // reads 10 bytes, every search must list BOOK.TAB once with size 10.
    std::string expected = "BOOK.TAB:" + std::to_string(got);
    const std::pair<const char*, const char*> searches[] = {
        {"C:\\BOX\\*.TAB", " OTHER.TAB:1"}, {"C:\\BOX\\*.*", " OTHER.TAB:1"},
        {"C:\\BOX\\book.???", ""},          {"C:\\BOX\\BOOK.TAB", ""},
        {"C:\\BOX\\book.tab", ""},
    };
    for (const auto& [pattern, others] : searches) {
      std::string all;
      dos::FindData f;
      for (u16 e = m.dos().FindFirst(pattern, 0, &f); e == 0; e = m.dos().FindNext(&f)) {
        all += std::string(all.empty() ? "" : " ") + f.name + ":" + std::to_string(f.size);
      }
      EXPECT_EQ(all, expected + others) << pattern;
    }
  }
}

TEST(Dates, PackedFromModificationTime) {
  // Years count from 1980 in the top seven bits, then come four bits of month and five of day:
  // 1994 gives 14, and the whole is 7168 + 192 + 15 = 7375.
  EXPECT_EQ(dos::PackDate(1994, 6, 15), (14 << 9) | (6 << 5) | 15);
  // Five bits hold the seconds in steps of two, so 59 is stored as 29 and would be read back as
  // 58.
  EXPECT_EQ(dos::PackTime(10, 30, 59), (10 << 11) | (30 << 5) | 29);
  TestMachine m;
  m.WriteFile("C:\\F.TXT", "x");
  std::tm tm {};
  // Years in std::tm count from 1900 and months from 0, so 95 and 1 mean February 1995.
  tm.tm_year = 95;
  tm.tm_mon = 1;
  tm.tm_mday = 28;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 58;
  // A negative value leaves it to mktime to find out whether summer time applies; a fixed 0 could
  // shift the hour in some time zones.
  tm.tm_isdst = -1;
  struct timespec ts[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, m.HostPath("C:\\F.TXT").c_str(), ts, 0), 0);
  dos::FindData f;
  ASSERT_EQ(m.dos().FindFirst("C:\\F.TXT", 0, &f), 0);
  EXPECT_EQ(f.date, dos::PackDate(1995, 2, 28));
  // An even number of seconds was chosen, since an odd one would lose a second in packing.
  EXPECT_EQ(f.time, dos::PackTime(23, 59, 58));
  u16 h = 0, date = 0, time = 0;
  ASSERT_EQ(m.dos().Open("C:\\F.TXT", dos::kOpenReadWrite, &h), 0);
  EXPECT_EQ(m.dos().GetFileTime(h, &date, &time), 0);
  EXPECT_EQ(date, f.date);
  EXPECT_EQ(m.dos().SetFileTime(h, dos::PackDate(2001, 12, 31), dos::PackTime(8, 0, 0)), 0);
  m.dos().Close(h);
  // The search runs after the close and must show the time set through the handle: closing must
  // not replace it with the current time.
  ASSERT_EQ(m.dos().FindFirst("C:\\F.TXT", 0, &f), 0);
  EXPECT_EQ(f.date, dos::PackDate(2001, 12, 31));
  EXPECT_EQ(f.time, dos::PackTime(8, 0, 0));
  // The test machine runs on a fixed clock, so the date does not depend on the day the test is
  // run.
  EXPECT_EQ(m.dos().Today(), dos::PackDate(1994, 6, 15));
}

// Seven bits of years from 1980: times before and after are held at the ends.
TEST(Dates, OutsideTheRangeHeldAtTheEnds) {
  TestMachine m;
  m.WriteFile("C:\\F.TXT", "x");
  // The last year that fits is 1980 + 127 = 2107. The row for 2107 keeps its real date and noon,
  // while 2108 and 2110 are held at 31 December 2107, 23:59:58, the latest packed time.
  struct {
    int year;
    u16 date, time;
  } cases[] = {
      {1975, dos::PackDate(1980, 1, 1), 0},
      {2107, (127 << 9) | (3 << 5) | 1, dos::PackTime(12, 0, 0)},
      {2108, (127 << 9) | (12 << 5) | 31, dos::PackTime(23, 59, 58)},
      {2110, (127 << 9) | (12 << 5) | 31, dos::PackTime(23, 59, 58)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    std::tm tm {};
    tm.tm_year = c.year - 1900;
    // Month 2 is March, so each case is 1 March at noon of its year. That is far enough from New
    // Year for no time zone to move it into another year.
    tm.tm_mon = 2;
    tm.tm_mday = 1;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    struct timespec ts[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, m.HostPath("C:\\F.TXT").c_str(), ts, 0), 0);
    dos::FindData f;
    ASSERT_EQ(m.dos().FindFirst("C:\\F.TXT", 0, &f), 0);
    EXPECT_EQ(f.date, c.date);
    EXPECT_EQ(f.time, c.time);
  }
  // The limits hold in PackDate itself, so callers need not check the year. Without them 2110 -
  // 1980 = 130 would overflow the seven bits.
  EXPECT_EQ(dos::PackDate(2110, 5, 5), (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(dos::PackDate(1979, 5, 5), dos::PackDate(1980, 1, 1));
  m.SetClock({2120, 2, 3, 4, 5, 6});
  EXPECT_EQ(m.dos().Today(), (127 << 9) | (12 << 5) | 31);
}

TEST(Ioctl, RemoteDrivesAndHandles) {
  TestMachine m("CF");
  // Drive entries are numbered from 0 for A, so F is 5. The entry is changed as a copy and takes
  // effect when SetDrive puts it back.
  dos::Drive f = m.dos().DriveEntry(5);
  f.kind = dos::Drive::kNetwork;
  f.connection = 2;
  m.dos().SetDrive(5, f);
  m.WriteFile("F:\\NETDIR.TAB", "x");
  m.WriteFile("C:\\LOCAL.TXT", "x");
  u16 dx = 0, cx = 0, h = 0;
  // Here drives count from 1 for A, and 0 stands for the current drive. The F that was entry 5
  // above is therefore 6 in this call.
  EXPECT_EQ(m.dos().IoctlDriveRemote(3, &dx), 0);  // C:
  EXPECT_EQ(dx & 0x1000, 0);
  EXPECT_EQ(m.dos().IoctlDriveRemote(6, &dx), 0);  // F:
  EXPECT_EQ(dx & 0x1000, 0x1000);
  EXPECT_EQ(m.dos().IoctlDriveRemote(0, &dx), 0);  // the current drive, C:
  EXPECT_EQ(dx & 0x1000, 0);
  EXPECT_EQ(m.dos().IoctlDriveRemote(1, &dx), dos::kErrInvalidDrive);
  ASSERT_EQ(m.dos().Open("F:\\NETDIR.TAB", dos::kOpenRead | dos::kShareDenyNone, &h), 0);
  EXPECT_EQ(m.dos().IoctlHandleRemote(h, &dx, &cx), 0);
  EXPECT_EQ(dx & 0x8000, 0x8000);
  // For a file on a network drive the call also returns the drive's connection number, the 2 set
  // above.
  EXPECT_EQ(cx, 2);
  dos::u8 status = 0;
  EXPECT_EQ(m.dos().IoctlInputStatus(h, &status), 0);
  // 0xFF means that there is input left. The file has one byte and the pointer is at its start;
  // after the seek to the end the answer changes to 0.
  EXPECT_EQ(status, 0xFF);
  m.dos().Seek(h, 0, dos::kSeekEnd, nullptr);
  EXPECT_EQ(m.dos().IoctlInputStatus(h, &status), 0);
  EXPECT_EQ(status, 0x00);
  m.dos().Close(h);
  EXPECT_EQ(m.dos().IoctlInputStatus(h, &status), dos::kErrInvalidHandle);
  ASSERT_EQ(m.dos().Open("C:\\LOCAL.TXT", dos::kOpenRead, &h), 0);
  // The preset value makes sure that the zero below was written by the call and is not left over.
  cx = 99;
  EXPECT_EQ(m.dos().IoctlHandleRemote(h, &dx, &cx), 0);
  EXPECT_EQ(dx & 0x8000, 0);
  EXPECT_EQ(cx, 0);
}

TEST(TextFiles, LineEnds) {
  TestMachine m;
  m.WriteFile("C:\\IN.TXT", "one\r\ntwo\nthree\rfour\r\n\x1aignored");
  dos::TextFile in(m.dos());
  ASSERT_EQ(in.Open("C:\\IN.TXT", "r", dos::kShareDenyNone), 0);
  std::string line, all;
  while (in.GetLine(&line)) all += "[" + line + "]";
  // A line feed ends a line with or without a carriage return before it, but a carriage return
  // alone stays in the text, so "three" and "four" are one line. The byte 0x1A ends the file, and
  // what follows it is not read.
  EXPECT_EQ(all, "[one][two][three\rfour]");
  in.Close();

  dos::TextFile out(m.dos());
  ASSERT_EQ(out.Open("C:\\OUT.TXT", "w", dos::kShareDenyWrite), 0);
  out.Put("a\nb\n");
  out.Printf("%s %d\n", "n", 42);
  TestMachine other(TestMachine::SameDisk(m));
  u16 h = 0;
  // The deny-write sharing given to the text file must reach the underlying open, so another
  // process cannot write while it is in use.
  EXPECT_EQ(other.dos().Open("C:\\OUT.TXT", dos::kOpenWrite, &h), dos::kErrSharingViolation);
  EXPECT_EQ(out.Close(), 0);
  // Text mode turns each line feed into two bytes, in Put and in Printf alike. The result is 3 + 3
  // + 6 = 12 bytes, the figure used below.
  EXPECT_EQ(m.ReadFile("C:\\OUT.TXT"), "a\r\nb\r\nn 42\r\n");
  ASSERT_EQ(out.Open("C:\\OUT.TXT", "a"), 0);
  out.Put(std::string(2000, 'x') + "\n");
  out.Close();
  // Appending keeps the first 12 bytes and adds 2000 letters with a two-byte line end.
  EXPECT_EQ(m.ReadFile("C:\\OUT.TXT").size(), 12u + 2002u);
  ASSERT_EQ(out.Open("C:\\OUT.TXT", "rb"), 0);
  EXPECT_EQ(out.GetChar(), 'a');
  // In binary mode the carriage return comes through as stored; nothing is translated.
  EXPECT_EQ(out.GetChar(), '\r');
  out.Close();
  EXPECT_EQ(out.Open("C:\\NONE.TXT", "r"), dos::kErrFileNotFound);
}

}  // namespace
