// The file system side of the shell: trustees, directory scans, drive
// mappings, directory entries, file information, NetWare paths, and where
// the DOS layer meets the shell (UNC and NetWare-form paths, IOCTL, the
// server-side copy).
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <vector>

#include "lan_fixture.h"

namespace nettest {
namespace {

using namespace netware;

const char kLan[] = R"(
server FS1 connections 250
  volume SYS @/fs1/sys
  user PAYROLL id 1A2B
  user ADMIN id 300
  equals ADMIN SUPERVISOR
  user U1 id 1001
  user U2 id 1002
  user U3 id 1003
  user U4 id 1004
  user U5 id 1005
  user U6 id 1006
  trustee SYS:MHS/MAIL/USERS/JSMITH U1 DF
  trustee SYS:MHS/MAIL/USERS/CLERK1 U2 DF
  trustee SYS:MAIL/1A2B U1 01
server FS2
  volume SYS @/fs2/sys
station WS1
  login FS1 ADMIN
  login FS2
  drive C: local @/ws1/c
  drive F: FS1/SYS:MHS
  drive H: FS2/SYS:
station WSP
  login FS1 PAYROLL
  drive C: local @/wsp/c
  drive F: FS1/SYS:
)";

class Files : public LanFixture {
 protected:
  std::string Description() const override { return kLan; }
  void SetUp() override {
    LanFixture::SetUp();
    if (HasFatalFailure()) return;
    m_ = Station("WS1");
  }
  Shell& net() { return m_->pc().net(); }
  dos::Dos& dos() { return m_->dos(); }
  void Touch(const std::string& host, const std::string& bytes = "data") {
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << bytes;
  }
  // The first bytes of the file at a DOS path, or "error" and the code of
  // the open that failed.
  std::string ReadText(const char* path) {
    u16 h = 0;
    u16 error = dos().Open(path, dos::kOpenRead | dos::kShareDenyNone, &h);
    if (error) return "error " + std::to_string(error);
    char text[16] = {};
    u16 got = 0;
    dos().Read(h, text, sizeof text - 1, &got);
    dos().Close(h);
    return std::string(text);
  }

  std::unique_ptr<pctest::TestMachine> m_;
};

TEST_F(Files, TrusteesAreReplacedAndScannedInBlocksOfFive) {
  const char* dir = "SYS:MAIL\\1A2B";
  // Replaced, not ORed.
  EXPECT_EQ(net().AddTrusteeToDirectory(0, dir, 0x1001, 0x40), kOk);
  EXPECT_EQ(net().AddTrusteeToDirectory(0, dir, 0x1001, 0x0A), kOk);
  for (u32 id : {0x1002u, 0x1003u, 0x1004u, 0x1005u, 0x1006u, 0x1A2Bu}) {
    ASSERT_EQ(net().AddTrusteeToDirectory(0, dir, id, 0xDF), kOk);
  }
  u16 sequence = 0;
  u32 ids[5];
  u8 rights[5];
  ASSERT_EQ(net().ScanDirectoryForTrustees(0, dir, &sequence, ids, rights), kOk);
  EXPECT_EQ(std::vector<u32>(ids, ids + 5),
            (std::vector<u32>{0x1001, 0x1002, 0x1003, 0x1004, 0x1005}));
  EXPECT_EQ(rights[0], 0x0A);
  EXPECT_EQ(rights[1], 0xDF);
  EXPECT_EQ(sequence, 1);
  ASSERT_EQ(net().ScanDirectoryForTrustees(0, dir, &sequence, ids, rights), kOk);
  EXPECT_EQ(std::vector<u32>(ids, ids + 5), (std::vector<u32>{0x1006, 0x1A2B, 0, 0, 0}));
  EXPECT_EQ(net().ScanDirectoryForTrustees(0, dir, &sequence, ids, rights), kNoMoreTrustees);
  // The same directory through a drive's handle and a relative path.
  sequence = 0;
  ASSERT_EQ(net().ScanDirectoryForTrustees(net().GetDirectoryHandle(5), "MAIL\\USERS\\JSMITH",
                                           &sequence, ids, rights),
            kOk);
  EXPECT_EQ(ids[0], 0x1001u);
  EXPECT_EQ(ids[1], 0u);
  // Refusals.
  sequence = 0;
  EXPECT_EQ(net().ScanDirectoryForTrustees(0, "SYS:NOWHERE", &sequence, ids, rights), kInvalidPath);
  EXPECT_EQ(net().AddTrusteeToDirectory(0, "SYS:NOWHERE", 0x1001, 1), kInvalidPath);
  EXPECT_EQ(net().AddTrusteeToDirectory(0, "NOVOL:MAIL", 0x1001, 1), kNoSuchVolume);
  EXPECT_EQ(net().AddTrusteeToDirectory(0, dir, 0x9999, 1), kNoSuchObject);
}

TEST_F(Files, GrantingNeedsAccessControlRights) {
  auto p = Station("WSP");  // PAYROLL, a plain user
  Shell& plain = p->pc().net();
  EXPECT_EQ(plain.AddTrusteeToDirectory(0, "SYS:MAIL\\1A2B", 0x1001, 0x45), kNoModifyPrivilege);
  // Access control on a directory above is enough.
  ASSERT_EQ(net().AddTrusteeToDirectory(0, "SYS:MAIL", 0x1A2B, kRightAccessControl), kOk);
  EXPECT_EQ(plain.AddTrusteeToDirectory(0, "SYS:MAIL\\1A2B", 0x1001, 0x45), kOk);
  EXPECT_EQ(plain.AddTrusteeToDirectory(0, "SYS:MHS", 0x1001, 0x45), kNoModifyPrivilege);
}

// A trustee's directory that is missing is made below the part of its
// path that exists, in whatever letter case that part has on the host;
// a path that runs through a file is refused with the directory it could
// not make.
TEST_F(Files, ATrusteesMissingDirectoryIsMadeBelowWhatExists) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ + "/fs2/sys/deep/Er");
  Touch(dir_ + "/fs2/sys/NOTE.TXT");
  Load("server FS2\n  trustee SYS:DEEP/ER/NEW/LEAF SUPERVISOR DF\n"
       "  trustee SYS:TOP SUPERVISOR 01\n");
  EXPECT_TRUE(fs::is_directory(dir_ + "/fs2/sys/deep/Er/NEW/LEAF"));
  EXPECT_TRUE(fs::is_directory(dir_ + "/fs2/sys/TOP"));
  EXPECT_FALSE(fs::exists(dir_ + "/fs2/sys/DEEP"));
  std::string error;
  EXPECT_FALSE(LoadDescription(*lan_, "server FS2\n  trustee SYS:NOTE.TXT/SUB/LEAF SUPERVISOR DF\n",
                               "lan", dir_, &error));
  EXPECT_EQ(error, "lan:2: cannot make directory " + dir_ + "/fs2/sys/NOTE.TXT/SUB");
}

TEST_F(Files, MapDriveAddsAndDeletes) {
  std::filesystem::create_directories(dir_ + "/fs1/sys/MHS/MAIL/USERS/ZED");
  std::filesystem::create_directories(dir_ + "/fs1/sys/MHS/MAIL/USERS/not_8dot3_name");
  Touch(dir_ + "/fs1/sys/MHS/MAIL/USERS/AFILE");
  u16 fs1 = 0;
  ASSERT_EQ(net().GetConnectionID("FS1", &fs1), kOk);
  EXPECT_EQ(net().GetDirectoryHandle(0), 0);
  ASSERT_EQ(net().MapDrive(fs1, 0xFF, "SYS:MHS/MAIL/USERS\\", kDriveAdd, 0, "A"), kOk);
  u8 handle = net().GetDirectoryHandle(0);
  EXPECT_NE(handle, 0);
  u8 table[32];
  ASSERT_TRUE(net().DriveConnectionTable(table));
  EXPECT_EQ(table[0], fs1);
  u16 dx = 0;
  ASSERT_EQ(dos().IoctlDriveRemote(1, &dx), dos::kOk);
  EXPECT_EQ(dx & 0x1000, 0x1000);
  u16 attr = 0;
  EXPECT_EQ(dos().GetAttributes("A:\\JSMITH", &attr), dos::kOk);
  EXPECT_EQ(attr & dos::kAttrDirectory, dos::kAttrDirectory);

  // The subdirectories of A:, by name; files and non-8.3 names are not listed.
  std::vector<std::string> names;
  u16 sequence = 0;
  char name[16];
  u32 owner = 0;
  u8 max_rights = 0;
  u8 code;
  while ((code = net().ScanDirectoryInformation(handle, "*", &sequence, name, &owner,
                                                &max_rights)) == kOk) {
    names.push_back(name);
  }
  EXPECT_EQ(code, kFailure);
  EXPECT_EQ(names, (std::vector<std::string>{"CLERK1", "JSMITH", "ZED"}));
  sequence = 0;
  ASSERT_EQ(net().ScanDirectoryInformation(handle, "J*", &sequence, name, &owner, &max_rights),
            kOk);
  EXPECT_STREQ(name, "JSMITH");
  EXPECT_EQ(max_rights, 0xFF);

  // Mapped relative to another drive, and kept for the station's next program.
  ASSERT_EQ(net().MapDrive(fs1, 5, "MAIL", kDriveAdd, 0, "m"), kOk);
  auto later = Station("WS1");
  EXPECT_EQ(later->dos().GetAttributes("M:\\USERS\\ZED", &attr), dos::kOk);
  EXPECT_EQ(later->dos().GetAttributes("A:\\ZED", &attr), dos::kOk);

  EXPECT_EQ(net().MapDrive(0, 0, "", kDriveDelete, 0, "A"), kOk);
  EXPECT_EQ(net().GetDirectoryHandle(0), 0);
  EXPECT_EQ(dos().GetAttributes("A:\\ZED", &attr), dos::kErrInvalidDrive);
  EXPECT_EQ(net().MapDrive(0, 0, "", kDriveDelete, 0, "A"), kFailure);
  EXPECT_EQ(net().MapDrive(fs1, 0xFF, "SYS:NOWHERE", kDriveAdd, 0, "A"), kInvalidPath);
  EXPECT_EQ(net().MapDrive(fs1, 0xFF, "VOLX:", kDriveAdd, 0, "A"), kNoSuchVolume);
  EXPECT_EQ(net().MapDrive(7, 0xFF, "SYS:", kDriveAdd, 0, "A"), kBadConnection);
  EXPECT_EQ(net().MapDrive(fs1, 0xFF, "SYS:", kDriveAdd, 1, "A"), kFailure);  // search drive
}

TEST_F(Files, ASubdirectoryScanGoesOnBehindItsLastEntryWhileTheDirectoryChanges) {
  std::string users = dir_ + "/fs1/sys/MHS/MAIL/USERS/";
  for (const char* d : {"AA", "BB", "CC", "DD", "dd"}) {
    ASSERT_EQ(mkdir((users + d).c_str(), 0755), 0) << d;
  }
  u8 handle = net().GetDirectoryHandle(5);  // F: is SYS:MHS
  u16 sequence = 0;
  char name[16];
  u32 owner = 0;
  u8 max_rights = 0;
  auto next = [&]() -> std::string {
    u8 code = net().ScanDirectoryInformation(handle, "MAIL\\USERS\\*", &sequence, name, &owner,
                                             &max_rights);
    return code == kOk ? std::string(name) : "end " + std::to_string(code);
  };
  EXPECT_EQ(next(), "AA");
  EXPECT_EQ(next(), "BB");
  // The first entry goes and one comes behind the last given: nothing is
  // skipped or given twice.
  ASSERT_EQ(rmdir((users + "AA").c_str()), 0);
  ASSERT_EQ(mkdir((users + "bd").c_str(), 0755), 0);
  EXPECT_EQ(next(), "BD");
  EXPECT_EQ(next(), "CC");
  // The entry given last goes: its number still says where the scan stands.
  ASSERT_EQ(rmdir((users + "CC").c_str()), 0);
  std::vector<std::string> rest;
  for (std::string n = next(); n.rfind("end", 0) != 0; n = next()) rest.push_back(n);
  EXPECT_EQ(rest, (std::vector<std::string>{"CLERK1", "DD", "JSMITH"}));
  EXPECT_EQ(next(), "end 255");
}

TEST_F(Files, MappingOverALocalDriveGivesItBack) {
  u16 fs1 = 0;
  ASSERT_EQ(net().GetConnectionID("FS1", &fs1), kOk);
  ASSERT_EQ(net().MapDrive(fs1, 0xFF, "SYS:MAIL", kDriveAdd, 0, "C"), kOk);
  std::string host;
  ASSERT_EQ(dos().Resolve("C:\\1A2B", &host), dos::kOk);
  EXPECT_EQ(host, dir_ + "/fs1/sys/MAIL/1A2B");
  ASSERT_EQ(net().MapDrive(0, 0, "", kDriveDelete, 0, "C"), kOk);
  ASSERT_EQ(dos().Resolve("C:\\X", &host), dos::kOk);
  EXPECT_EQ(host, dir_ + "/ws1/c/X");
  // A drive that only the machine has (the station's table has no D:) stays,
  // and comes back after a mapping over it.
  pctest::TestMachine::Options options = StationOptions("WS1");
  options.drives = "CD";
  pctest::TestMachine machine(options);
  ASSERT_EQ(machine.dos().Resolve("D:\\X", &host), dos::kOk);
  EXPECT_EQ(host, machine.Root() + "/D/X");
  ASSERT_EQ(machine.pc().net().MapDrive(fs1, 0xFF, "SYS:MAIL", kDriveAdd, 0, "D"), kOk);
  ASSERT_EQ(machine.dos().Resolve("D:\\X", &host), dos::kOk);
  EXPECT_EQ(host, dir_ + "/fs1/sys/MAIL/X");
  ASSERT_EQ(machine.pc().net().MapDrive(0, 0, "", kDriveDelete, 0, "D"), kOk);
  ASSERT_EQ(machine.dos().Resolve("D:\\X", &host), dos::kOk);
  EXPECT_EQ(host, machine.Root() + "/D/X");
}

TEST_F(Files, InheritedRightsMaskThroughTheDirectoryEntry) {
  u32 sequence = 0xFFFFFFFF;
  DirEntryInfo entry;
  ASSERT_EQ(net().ScanDirEntryInfo(0, 0, "SYS:MAIL\\1A2B", 0x06, &sequence, &entry), kOk);
  EXPECT_STREQ(entry.name, "1A2B");
  EXPECT_EQ(entry.attributes & 0x10, 0x10u);
  EXPECT_EQ(entry.inherited_rights_mask, 0xFF);
  EXPECT_NE(sequence, 0xFFFFFFFFu);
  entry.inherited_rights_mask = 0x000E;
  ASSERT_EQ(net().SetDirEntryInfo(0, 0, 0x06, sequence, kChangeInheritedRightsMask, entry), kOk);
  u32 again = 0xFFFFFFFF;
  DirEntryInfo after;
  ASSERT_EQ(net().ScanDirEntryInfo(0, 0, "SYS:MAIL\\1A2B", 0x06, &again, &after), kOk);
  EXPECT_EQ(after.inherited_rights_mask, 0x000E);
  EXPECT_EQ(again, sequence);
  EXPECT_NE(ShowStore(*lan_).find("  mask SYS:MAIL\\1A2B 0E\n"), std::string::npos);
  EXPECT_EQ(net().SetDirEntryInfo(0, 0, 0x06, sequence, 0x0002, entry), kFailure);
  EXPECT_EQ(net().SetDirEntryInfo(0, 0, 0x06, 0x7777, kChangeInheritedRightsMask, entry), kFailure);
  again = 0xFFFFFFFF;
  EXPECT_EQ(net().ScanDirEntryInfo(0, 0, "SYS:MAIL\\NONE", 0x06, &again, &after), kFailure);
  auto p = Station("WSP");
  EXPECT_EQ(p->pc().net().SetDirEntryInfo(0, 0, 0x06, sequence, kChangeInheritedRightsMask, entry),
            kNoModifyPrivilege);
}

TEST_F(Files, FileInformationScanAndOwner) {
  std::string mail = dir_ + "/fs1/sys/MAIL/1A2B/";
  Touch(mail + "LOGIN");
  Touch(mail + "B0000001", "0123456789");
  Touch(mail + "MAIL.DAT");
  Touch(mail + "HIDDEN");
  ASSERT_EQ(dos().SetAttributes("\\\\FS1\\SYS\\MAIL\\1A2B\\HIDDEN", dos::kAttrHidden), dos::kOk);
  std::filesystem::create_directories(mail + "SUBDIR");
  u16 date = 0, time = 0;
  {
    u16 h = 0;
    ASSERT_EQ(dos().Open("\\\\FS1\\SYS\\MAIL\\1A2B\\B0000001", dos::kOpenRead, &h), dos::kOk);
    dos().GetFileTime(h, &date, &time);
    dos().Close(h);
  }
  auto scan = [&](u8 attributes) {
    std::vector<std::string> names;
    std::int32_t sequence = -1;
    FileInformation info;
    while (net().ScanFileInformation(0, "SYS:MAIL\\1A2B\\*", attributes, &sequence, &info) == kOk) {
      names.push_back(info.name);
    }
    return names;
  };
  EXPECT_EQ(scan(0x06), (std::vector<std::string>{"B0000001", "HIDDEN", "LOGIN", "MAIL.DAT"}));
  EXPECT_EQ(scan(0x00), (std::vector<std::string>{"B0000001", "LOGIN", "MAIL.DAT"}));

  std::int32_t sequence = -1;
  FileInformation info;
  ASSERT_EQ(net().ScanFileInformation(0, "SYS:MAIL\\1A2B\\B*", 0x06, &sequence, &info), kOk);
  EXPECT_EQ(info.size, 10u);
  EXPECT_EQ(info.update_date, date);
  EXPECT_EQ(info.update_time, time);
  EXPECT_EQ(info.owner_id, 0u);
  info.owner_id = 0x1A2B;
  ASSERT_EQ(net().SetFileInformation(0, "SYS:MAIL\\1A2B\\B0000001", 0x06, info), kOk);
  FileInformation again;
  sequence = -1;
  ASSERT_EQ(net().ScanFileInformation(0, "SYS:MAIL\\1A2B\\B*", 0x06, &sequence, &again), kOk);
  EXPECT_EQ(again.owner_id, 0x1A2Bu);
  EXPECT_EQ(again.attributes, info.attributes);
  EXPECT_EQ(again.update_date, date);
  EXPECT_EQ(again.update_time, time);
  // A hidden file keeps its attribute when its owner changes.
  sequence = -1;
  ASSERT_EQ(net().ScanFileInformation(0, "SYS:MAIL\\1A2B\\HIDDEN", 0x06, &sequence, &info), kOk);
  info.owner_id = 0x1A2B;
  ASSERT_EQ(net().SetFileInformation(0, "SYS:MAIL\\1A2B\\HIDDEN", 0x06, info), kOk);
  u16 attr = 0;
  ASSERT_EQ(dos().GetAttributes("\\\\FS1\\SYS\\MAIL\\1A2B\\HIDDEN", &attr), dos::kOk);
  EXPECT_EQ(attr & dos::kAttrHidden, dos::kAttrHidden);
  // Giving a file away is the supervisor's.
  auto p = Station("WSP");
  info.owner_id = 0x300;
  EXPECT_EQ(p->pc().net().SetFileInformation(0, "SYS:MAIL\\1A2B\\HIDDEN", 0x06, info),
            kNoModifyPrivilege);
  EXPECT_EQ(net().SetFileInformation(0, "SYS:MAIL\\1A2B\\NONE", 0x06, info), kFailure);
  EXPECT_EQ(net().SetFileInformation(0, "SYS:MAIL\\1A2B\\SUBDIR", 0x06, info), kFailure);
  // A new date and time go onto the file.
  info.owner_id = 0x1A2B;
  info.update_date = dos::PackDate(1993, 2, 1);
  info.update_time = u16(9 << 11 | 30 << 5);
  ASSERT_EQ(net().SetFileInformation(0, "SYS:MAIL\\1A2B\\HIDDEN", 0x06, info), kOk);
  sequence = -1;
  ASSERT_EQ(net().ScanFileInformation(0, "SYS:MAIL\\1A2B\\HIDDEN", 0x06, &sequence, &again), kOk);
  EXPECT_EQ(again.update_date, info.update_date);
  EXPECT_EQ(again.update_time, info.update_time);
}

TEST_F(Files, VolumePathsAndSplits) {
  ASSERT_EQ(dos().ChDir("F:\\MAIL"), dos::kOk);
  struct Case {
    const char* path;
    u8 code;
    const char* volume_path;
    const char* server;
    const char* volume;
    const char* dirs;
  } cases[] = {
      {"F:\\MAIL\\", kOk, "SYS:MHS/MAIL/", "FS1", "SYS", "MHS/MAIL/"},
      {"f:\\", kOk, "SYS:MHS/", "FS1", "SYS", "MHS/"},
      {"F:USERS", kOk, "SYS:MHS/MAIL/USERS", "FS1", "SYS", "MHS/MAIL/USERS"},
      {"\\\\FS1\\SYS\\MHS\\MAIL\\", kOk, "SYS:MHS/MAIL/", "FS1", "SYS", "MHS/MAIL/"},
      {"\\\\fs2\\SYS\\X", kOk, "SYS:X", "FS2", "SYS", "X"},
      {"FS1/SYS:MHS\\MAIL", kOk, "SYS:MHS/MAIL", "FS1", "SYS", "MHS/MAIL"},
      {"FS2/SYS:MAIL/..", kOk, "SYS:", "FS2", "SYS", ""},
      {"SYS:MHS/MAIL/", kOk, "SYS:MHS/MAIL/", "FS1", "SYS", "MHS/MAIL/"},
      {"H:\\BOXES", kOk, "SYS:BOXES", "FS2", "SYS", "BOXES"},
      {"FS9/SYS:MHS", kInvalidPath, "", "", "", ""},
      {"\\\\FS9\\SYS\\MHS", kInvalidPath, "", "", "", ""},
  };
  for (const Case& c : cases) {
    char volume_path[256], server[48], volume[17], dirs[256];
    EXPECT_EQ(net().NwVolumePath(c.path, volume_path), c.code) << c.path;
    EXPECT_STREQ(volume_path, c.volume_path) << c.path;
    EXPECT_EQ(net().NwSplitPath(c.path, server, volume, dirs), c.code) << c.path;
    EXPECT_STREQ(server, c.server) << c.path;
    EXPECT_STREQ(volume, c.volume) << c.path;
    EXPECT_STREQ(dirs, c.dirs) << c.path;
  }
  // A local path has no server and no volume form.
  char volume_path[256], server[48], volume[17], dirs[256];
  EXPECT_NE(net().NwVolumePath("C:\\MHS\\", volume_path), kOk);
  EXPECT_EQ(net().NwSplitPath("C:\\MHS\\", server, volume, dirs), kOk);
  EXPECT_STREQ(server, "");
  // The default server: preferred connection FS2.
  net().SetPreferredConnectionID(2);
  EXPECT_EQ(net().NwSplitPath("SYS:MAIL", server, volume, dirs), kOk);
  EXPECT_STREQ(server, "FS2");
}

TEST_F(Files, DosPathsOnTheServers) {
  Touch(dir_ + "/fs1/sys/MHS/NOTE.TXT", "hello");
  struct Case {
    const char* path;
    u16 error;
  } cases[] = {
      {"\\\\FS1\\SYS\\MHS\\NOTE.TXT", dos::kOk},
      {"\\\\fs1\\sys\\mhs\\note.txt", dos::kOk},
      {"FS1/SYS:MHS\\NOTE.TXT", dos::kOk},
      {"SYS:MHS/NOTE.TXT", dos::kOk},  // the default server
      {"F:\\NOTE.TXT", dos::kOk},
      {"\\\\FS9\\SYS\\MHS\\NOTE.TXT", dos::kErrPathNotFound},  // not attached
      {"\\\\FS1\\NOVOL\\NOTE.TXT", dos::kErrPathNotFound},
      {"FS9/SYS:MHS\\NOTE.TXT", dos::kErrPathNotFound},
  };
  for (const Case& c : cases) {
    u16 h = 0;
    u16 error = dos().Open(c.path, dos::kOpenRead | dos::kShareDenyNone, &h);
    EXPECT_EQ(error, c.error) << c.path;
    if (error == dos::kOk) {
      char text[8] = {};
      u16 got = 0;
      dos().Read(h, text, sizeof text, &got);
      EXPECT_STREQ(text, "hello") << c.path;
      u16 dx = 0, cx = 0;
      ASSERT_EQ(dos().IoctlHandleRemote(h, &dx, &cx), dos::kOk);
      EXPECT_EQ(dx & 0x8000, 0x8000) << c.path;
      EXPECT_EQ(cx, 1) << c.path;  // the connection of FS1
      dos().Close(h);
    }
  }
  // A new name on a server is made in upper case.
  u16 h = 0;
  ASSERT_EQ(dos().Create("\\\\FS2\\SYS\\new.txt", 0, &h), dos::kOk);
  dos().Close(h);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/fs2/sys/NEW.TXT"));
}

// A network path is resolved from the store as it stands at each call: a
// volume moved to another host directory, or a server logged out of, by
// another program is seen at once, however often the path was used before.
TEST_F(Files, NetworkPathsFollowTheStoreBetweenCalls) {
  Touch(dir_ + "/fs1/sys/MHS/NOTE.TXT", "first");
  Touch(dir_ + "/moved/MHS/NOTE.TXT", "moved");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadText("\\\\FS1\\SYS\\MHS\\NOTE.TXT"), "first");
    EXPECT_EQ(ReadText("SYS:MHS\\NOTE.TXT"), "first");
  }
  ASSERT_EQ(lan_->AddVolume("FS1", "SYS", dir_ + "/moved"), kOk);
  EXPECT_EQ(ReadText("\\\\FS1\\SYS\\MHS\\NOTE.TXT"), "moved");
  EXPECT_EQ(ReadText("SYS:MHS\\NOTE.TXT"), "moved");
  ASSERT_EQ(lan_->Logout("WS1", "FS1"), kOk);
  EXPECT_EQ(ReadText("\\\\FS1\\SYS\\MHS\\NOTE.TXT"), "error 3");
}

// Runs a change of the store in a second process, as netsim or another
// station's program would make it while this program runs.
void InAnotherProcess(const std::string& store, const std::function<void(Lan&)>& change) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string error;
    auto lan = Lan::Open(store, false, &error);
    if (!lan) _exit(1);
    change(*lan);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A drive letter is resolved from the store as it stands at each call, as
// UNC paths are: a volume moved, a drive mapped to another volume, a
// mapping removed and a server logged out of by another process are seen
// at the next call, however often the drive was used before; a drive
// whose connection or volume is gone is no drive (15), as the shell
// answers for a drive that does not exist.
TEST_F(Files, DriveLettersFollowTheStoreBetweenCalls) {
  Touch(dir_ + "/fs1/sys/MHS/SUB/NOTE.TXT", "first");
  Touch(dir_ + "/moved/MHS/SUB/NOTE.TXT", "moved");
  Touch(dir_ + "/fs2/sys/NOTE.TXT", "second");
  ASSERT_EQ(dos().ChDir("F:\\SUB"), dos::kOk);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadText("F:NOTE.TXT"), "first");
  InAnotherProcess(StorePath(), [&](Lan& lan) { lan.AddVolume("FS1", "SYS", dir_ + "/moved"); });
  EXPECT_EQ(ReadText("F:\\SUB\\NOTE.TXT"), "moved");
  EXPECT_EQ(ReadText("F:NOTE.TXT"), "moved") << "the same mapping keeps its current directory";
  // F: mapped again, to the root of FS2's volume.
  InAnotherProcess(StorePath(), [](Lan& lan) {
    StationDrive f;
    f.letter = 5;
    f.kind = StationDrive::kNetwork;
    f.slot = lan.Station("WS1").connections[1].slot;
    f.volume = "SYS";
    lan.SetStationDrive("WS1", f);
  });
  EXPECT_EQ(ReadText("F:NOTE.TXT"), "second") << "a new mapping starts at its root";
  EXPECT_EQ(ReadText("F:\\SUB\\NOTE.TXT"), "error 3");
  u8 table[32] = {};
  ASSERT_TRUE(net().DriveConnectionTable(table));
  EXPECT_EQ(table[5], 2);
  // FS2 logged out of: F: and H: go with the connection.
  InAnotherProcess(StorePath(), [](Lan& lan) { lan.Logout("WS1", "FS2"); });
  EXPECT_EQ(ReadText("F:\\NOTE.TXT"), "error 15");
  EXPECT_EQ(ReadText("H:\\NOTE.TXT"), "error 15");
  // A drive the station's table no longer has is no drive either.
  ASSERT_EQ(dos().ChDir("C:\\"), dos::kOk);
  Touch(dir_ + "/ws1/c/LOCAL.TXT", "local");
  EXPECT_EQ(ReadText("C:\\LOCAL.TXT"), "local");
  InAnotherProcess(StorePath(), [](Lan& lan) { lan.RemoveStationDrive("WS1", 2); });
  EXPECT_EQ(ReadText("C:\\LOCAL.TXT"), "error 15");
}

// Checkpoints the store's WAL on a connection of its own: the number of
// frames the WAL holds after it, or -1 when the checkpoint failed or left
// frames behind that it did not copy to the database.
int Checkpoint(const std::string& store, int mode) {
  sqlite3* db = nullptr;
  int log = -1, done = -1;
  // The connection finds the store in WAL mode at its first read.
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
          SQLITE_OK ||
      sqlite3_wal_checkpoint_v2(db, "main", mode, &log, &done) != SQLITE_OK || log != done) {
    log = -1;
  }
  sqlite3_close(db);
  return log;
}

// Whatever another process commits between two DOS calls of this one is
// seen at the second, however many calls before it found the store
// unchanged, and in whichever way the commit came about: a small write, a
// write after a checkpoint that emptied the WAL, a write that begins the
// WAL again after a checkpoint that took all of it, a description loaded
// into the store; and a store made anew in place of this one's is not
// gone on with.
TEST_F(Files, EveryCommitOfAnotherProcessIsSeenAtTheNextCall) {
  const std::string store = StorePath();
  struct Case {
    const char* what;
    std::function<void(Lan&, const std::string&)> change;
  } cases[] = {
      {"a small write", [](Lan& lan, const std::string& to) { lan.AddVolume("FS1", "SYS", to); }},
      {"a write after a checkpoint that emptied the WAL",
       [&](Lan& lan, const std::string& to) {
         if (Checkpoint(store, SQLITE_CHECKPOINT_TRUNCATE) != 0) _exit(3);
         lan.AddVolume("FS1", "SYS", to);
       }},
      {"a write that begins the WAL again",
       [&](Lan& lan, const std::string& to) {
         if (Checkpoint(store, SQLITE_CHECKPOINT_PASSIVE) <= 0) _exit(3);
         lan.AddVolume("FS1", "SYS", to);
       }},
      {"a description loaded",
       [](Lan& lan, const std::string& to) {
         std::string error;
         if (!LoadDescription(lan, "server FS1\n  volume SYS " + to + "\n", "lan", "/", &error)) {
           _exit(4);
         }
       }},
  };
  Touch(dir_ + "/fs1/sys/MHS/NOTE.TXT", "first");
  std::string before = "first";
  int n = 0;
  for (const Case& c : cases) {
    const std::string to = dir_ + "/moved" + std::to_string(++n);
    const std::string text = "moved" + std::to_string(n);
    Touch(to + "/MHS/NOTE.TXT", text);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadText("F:\\NOTE.TXT"), before) << c.what;
    InAnotherProcess(store, [&](Lan& lan) { c.change(lan, to); });
    EXPECT_EQ(ReadText("F:\\NOTE.TXT"), text) << c.what;
    before = text;
  }
  // The store deleted and loaded anew, its volume where it was at first.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadText("F:\\NOTE.TXT"), before);
  pid_t pid = fork();
  if (pid == 0) {
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((store + suffix).c_str());
    std::string error;
    auto lan = Lan::Open(store, true, &error);
    std::string text = kLan;
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir_);
    _exit(lan && LoadDescription(*lan, text, "lan", dir_, &error) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ReadText("F:\\NOTE.TXT"), "error 15");
}

TEST_F(Files, ServerCopyRunsBetweenHandlesOnOneServer) {
  Touch(dir_ + "/fs1/sys/MHS/SOURCE.TXT", std::string(70000, 'a') + "end");
  Touch(dir_ + "/fs1/sys/MHS/DEST.TXT", std::string(90000, 'z'));
  Touch(dir_ + "/ws1/c/LOCAL.TXT", "local");
  u16 source = 0, dest = 0, local = 0, other = 0;
  ASSERT_EQ(dos().Open("F:\\SOURCE.TXT", dos::kOpenReadWrite | dos::kShareDenyNone, &source),
            dos::kOk);
  ASSERT_EQ(dos().Open("F:\\DEST.TXT", dos::kOpenReadWrite | dos::kShareDenyNone, &dest), dos::kOk);
  ASSERT_EQ(dos().Open("C:\\LOCAL.TXT", dos::kOpenReadWrite, &local), dos::kOk);
  ASSERT_EQ(dos().Create("H:\\OTHER.TXT", 0, &other), dos::kOk);
  u32 copied = 99;
  EXPECT_EQ(net().ServerFileCopy(source, local, 0, 0, 5, &copied), kFailure);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(net().ServerFileCopy(source, other, 0, 0, 5, &copied), kFailure);  // another server
  EXPECT_EQ(copied, 0u);
  u16 written = 0;
  dos().Write(dest, "", 0, &written);  // empties the destination
  ASSERT_EQ(net().ServerFileCopy(source, dest, 0, 0, 70003, &copied), kOk);
  EXPECT_EQ(copied, 70003u);
  // Offsets, and a count beyond the end of the source.
  ASSERT_EQ(net().ServerFileCopy(source, dest, 69999, 70003, 100, &copied), kOk);
  EXPECT_EQ(copied, 4u);
  u32 position = 1;
  dos().Seek(source, 0, dos::kSeekCur, &position);
  EXPECT_EQ(position, 0u);  // the station's positions stay
  dos().Close(source);
  dos().Close(dest);
  std::ifstream in(dir_ + "/fs1/sys/MHS/DEST.TXT", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, std::string(70000, 'a') + "end" + "aend");
}

}  // namespace
}  // namespace nettest
