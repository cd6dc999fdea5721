// Canonical paths, 8.3 names and the resolution of DOS paths onto the host.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "testing/test_machine.h"

namespace {

using dos::u16;

struct CanonCase {
  const char* path;
  u16 error;
  const char* text;  // canonical form when error is 0
};

TEST(Canonicalize, Table) {
  std::string cwd[26];
  cwd[2] = "MHS\\MAIL";
  cwd[3] = "WORK";
  const CanonCase cases[] = {
      {"C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB", 0, "C:\\MHS\\MAIL\\PUBLIC\\NETDIR.TAB"},
      {"c:\\mhs\\mail\\", 0, "C:\\MHS\\MAIL"},
      {"C:/MHS/MAIL", 0, "C:\\MHS\\MAIL"},
      {"NETDIR.TAB", 0, "C:\\MHS\\MAIL\\NETDIR.TAB"},
      {"..\\X", 0, "C:\\MHS\\X"},
      {"D:FILE", 0, "D:\\WORK\\FILE"},
      {"\\A\\.\\B", 0, "C:\\A\\B"},
      {"C:\\..\\..\\X", 0, "C:\\X"},      // never above the root
      {"C:\\A\\..\\..\\..", 0, "C:\\"},
      {"C:", 0, "C:\\MHS\\MAIL"},
      {"C:\\", 0, "C:\\"},
      {"NAME.", 0, "C:\\MHS\\MAIL\\NAME"},
      {"\\\\srv1\\sys\\mail\\1A", 0, "\\\\SRV1\\SYS\\MAIL\\1A"},
      {"SRV1/SYS:MAIL\\1A", 0, "\\\\SRV1\\SYS\\MAIL\\1A"},
      {"SYS:\\MAIL", 0, "SYS:\\MAIL"},
      {"sys:", 0, "SYS:\\"},
      {"1:\\X", dos::kErrInvalidDrive, nullptr},
      {"\\\\SRV1", dos::kErrPathNotFound, nullptr},
      {"\\\\SRV1\\", dos::kErrPathNotFound, nullptr},
      {"C:\\A\\\\B", dos::kErrPathNotFound, nullptr},
      {"C:\\A<B", dos::kErrPathNotFound, nullptr},
      {"C:\\A B", dos::kErrPathNotFound, nullptr},
      {"C:\\A|B\\C", dos::kErrPathNotFound, nullptr},
      {"C:\\A.B.C", dos::kErrPathNotFound, nullptr},
      {"C:\\.X", dos::kErrPathNotFound, nullptr},
      {"C:\\...", dos::kErrPathNotFound, nullptr},
      {"C:\\*.*", dos::kErrPathNotFound, nullptr},  // no wildcards outside searches
      {"", dos::kErrPathNotFound, nullptr},
      {"C:\\A:B", dos::kErrPathNotFound, nullptr},
  };
  for (const CanonCase& c : cases) {
    dos::CanonicalPath out;
    EXPECT_EQ(dos::Canonicalize(c.path, 2, cwd, 0, &out), c.error) << c.path;
    if (c.error == 0) {
      EXPECT_EQ(out.Text(), c.text) << c.path;
    }
  }
  dos::CanonicalPath out;
  EXPECT_EQ(dos::Canonicalize(std::string(128, 'A'), 2, cwd, 0, &out), dos::kErrPathNotFound);
  EXPECT_EQ(dos::Canonicalize("C:\\" + std::string(124, 'A'), 2, cwd, 0, &out), 0);
  EXPECT_EQ(dos::Canonicalize("C:\\X\\*.T?B", 2, cwd, dos::kPathWildcards, &out), 0);
  EXPECT_EQ(out.Text(), "C:\\X\\*.T?B");
  EXPECT_EQ(dos::Canonicalize("C:\\*\\X", 2, cwd, dos::kPathWildcards, &out),
            dos::kErrPathNotFound);
}

TEST(Names, Valid83AndFcb) {
  for (const char* ok : {"A", "NETDIR.TAB", "netdir.tab", "12345678.123", "A-B_C", "X.Y"}) {
    EXPECT_TRUE(dos::IsValid83(ok)) << ok;
  }
  for (const char* bad : {"", ".", "..", ".hidden", "123456789", "A.1234", "A.", "A.B.C",
                          "a b", "x+y", "caf\xc3\xa9"}) {
    EXPECT_FALSE(dos::IsValid83(bad)) << bad;
  }
  EXPECT_EQ(dos::FcbForm("*"), "????????   ");  // "*" alone: no extension
  EXPECT_EQ(dos::FcbForm("*."), "????????   ");
  EXPECT_EQ(dos::FcbForm("*.*"), "???????????");
  EXPECT_EQ(dos::FcbForm("A*.T*"), "A???????T??");
  EXPECT_EQ(dos::FcbForm("mail.dat"), "MAIL    DAT");
  EXPECT_TRUE(dos::FcbMatch(dos::FcbForm("*."), dos::FcbForm("1A2B")));
  EXPECT_FALSE(dos::FcbMatch(dos::FcbForm("*."), dos::FcbForm("MAIL.DAT")));
  EXPECT_TRUE(dos::FcbMatch(dos::FcbForm("M?IL.*"), dos::FcbForm("MAIL.DAT")));
  EXPECT_TRUE(dos::FcbMatch(dos::FcbForm("AB?"), dos::FcbForm("AB")));  // '?' matches the pad
}

TEST(Resolve, HostLookup) {
  pctest::TestMachine m;
  m.WriteFile(m.Root() + "/C/mhs/Mail/netdir.tab", "x");
  m.WriteFile(m.Root() + "/C/Both", "lower");
  m.WriteFile(m.Root() + "/C/BOTH", "upper");
  m.WriteFile(m.Root() + "/C/verylongname.text", "long");
  std::string host, canon;
  const std::string c = m.Root() + "/C";

  EXPECT_EQ(m.dos().Resolve("c:\\MHS\\MAIL\\NETDIR.TAB", &host, &canon), 0);
  EXPECT_EQ(host, c + "/mhs/Mail/netdir.tab");
  EXPECT_EQ(canon, "C:\\MHS\\MAIL\\NETDIR.TAB");
  EXPECT_EQ(m.dos().Resolve("C:\\both", &host), 0);  // exact upper match first
  EXPECT_EQ(host, c + "/BOTH");
  EXPECT_EQ(m.dos().Resolve("C:\\VERYLONGNAME.TEXT", &host), 0);  // full host name
  EXPECT_EQ(host, c + "/verylongname.text");
  EXPECT_EQ(m.dos().Resolve("C:\\MHS\\NEWFILE.TXT", &host), 0);  // new name, upper case
  EXPECT_EQ(host, c + "/mhs/NEWFILE.TXT");
  EXPECT_EQ(m.dos().Resolve("C:\\..\\..\\MHS", &host), 0);
  EXPECT_EQ(host, c + "/mhs");

  struct { const char* path; u16 error; } errors[] = {
      {"C:\\NOWHERE\\FILE", dos::kErrPathNotFound},
      {"C:\\MHS\\MAIL\\NETDIR.TAB\\X", dos::kErrPathNotFound},  // a file as directory
      {"E:\\X", dos::kErrInvalidDrive},                         // unmapped letter
      {"\\\\SRV1\\SYS\\MAIL", dos::kErrPathNotFound},           // no network
      {"SYS:MAIL", dos::kErrPathNotFound},
      {"C:\\A?B", dos::kErrPathNotFound},
  };
  for (auto& e : errors) EXPECT_EQ(m.dos().Resolve(e.path, &host), e.error) << e.path;
}

// Runs a change to the host directory in a child process and waits for it.
void InChild(const std::function<void()>& change) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    change();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Resolve, CaseFoldedLookupFollowsChangesByOtherProcesses) {
  pctest::TestMachine m;
  m.MakeDir("C:\\BOX");
  const std::string box = m.Root() + "/C/BOX";
  std::string host;
  // A miss first, so that the directory's names are known to the layer.
  ASSERT_EQ(m.dos().Resolve("C:\\BOX\\MAIL.DAT", &host), 0);
  EXPECT_EQ(host, box + "/MAIL.DAT");

  InChild([&] { std::fclose(std::fopen((box + "/mail.dat").c_str(), "w")); });
  EXPECT_EQ(m.dos().Resolve("C:\\BOX\\MAIL.DAT", &host), 0);
  EXPECT_EQ(host, box + "/mail.dat");  // made by another process, found

  InChild([&] { std::fclose(std::fopen((box + "/Mail.dat").c_str(), "w")); });
  EXPECT_EQ(m.dos().Resolve("C:\\BOX\\MAIL.DAT", &host), 0);
  EXPECT_EQ(host, box + "/Mail.dat");  // the smallest of two case-folded matches

  InChild([&] { std::rename((box + "/Mail.dat").c_str(), (box + "/part.lst").c_str()); });
  EXPECT_EQ(m.dos().Resolve("C:\\BOX\\MAIL.DAT", &host), 0);
  EXPECT_EQ(host, box + "/mail.dat");
  EXPECT_EQ(m.dos().Resolve("C:\\BOX\\PART.LST", &host), 0);
  EXPECT_EQ(host, box + "/part.lst");

  // A forked child that looks names up through the inherited layer takes
  // none of the changes the parent has still to see.
  InChild([&] {
    std::fclose(std::fopen((box + "/late.txt").c_str(), "w"));
    std::string in_child;
    if (m.dos().Resolve("C:\\BOX\\LATE.TXT", &in_child) != 0 || in_child != box + "/late.txt") {
      _exit(1);
    }
  });
  EXPECT_EQ(m.dos().Resolve("C:\\BOX\\LATE.TXT", &host), 0);
  EXPECT_EQ(host, box + "/late.txt");

  InChild([&] { std::remove((box + "/mail.dat").c_str()); });
  dos::u16 h = 0;
  ASSERT_EQ(m.dos().Create("C:\\BOX\\MAIL.DAT", 0, &h), 0);  // gone: a new upper-case file
  m.dos().Close(h);
  EXPECT_TRUE(m.Exists(box + "/MAIL.DAT"));

  // The directory replaced by another of the same name.
  InChild([&] {
    std::rename(box.c_str(), (m.Root() + "/C/OLD").c_str());
    mkdir(box.c_str(), 0755);
    std::fclose(std::fopen((box + "/Other.Txt").c_str(), "w"));
  });
  EXPECT_EQ(m.dos().Resolve("C:\\BOX\\OTHER.TXT", &host), 0);
  EXPECT_EQ(host, box + "/Other.Txt");
  EXPECT_EQ(m.dos().Resolve("C:\\BOX\\PART.LST", &host), 0);
  EXPECT_EQ(host, box + "/PART.LST");
  // The exact name wins over a case-folded one; a long host name stays
  // reachable by its full name and hidden from searches.
  m.WriteFile(box + "/OTHER.TXT", "upper");
  m.WriteFile(box + "/LongHostName.text", "x");
  EXPECT_EQ(m.dos().Resolve("C:\\BOX\\OTHER.TXT", &host), 0);
  EXPECT_EQ(host, box + "/OTHER.TXT");
  EXPECT_EQ(m.dos().Resolve("C:\\BOX\\longhostname.TEXT", &host), 0);
  EXPECT_EQ(host, box + "/LongHostName.text");
  dos::FindData f;
  ASSERT_EQ(m.dos().FindFirst("C:\\BOX\\*.*", 0, &f), 0);
  std::string seen = f.name;
  while (m.dos().FindNext(&f) == 0) seen += std::string(" ") + f.name;
  EXPECT_EQ(seen, "OTHER.TXT");  // two host names, one DOS name, found once
}

// More directories than are watched at once: those whose watch was dropped
// to make room still follow what another process changes in them.
TEST(Resolve, CaseFoldedLookupFollowsChangesPastTheWatchLimit) {
  pctest::TestMachine m;
  const std::string c = m.Root() + "/C";
  constexpr int kDirectories = 100;
  auto path = [](int i) { return "C:\\BOX" + std::to_string(i) + "\\MAIL.DAT"; };
  for (int i = 0; i < kDirectories; ++i) {
    std::filesystem::create_directories(c + "/BOX" + std::to_string(i));
    m.WriteFile(c + "/BOX" + std::to_string(i) + "/mail.dat", "lower");
  }
  std::string host;
  for (int i = 0; i < kDirectories; ++i) {
    ASSERT_EQ(m.dos().Resolve(path(i).c_str(), &host), 0);
    ASSERT_EQ(host, c + "/BOX" + std::to_string(i) + "/mail.dat");
  }
  InChild([&] {
    for (int i = 0; i < kDirectories; ++i) {
      std::fclose(std::fopen((c + "/BOX" + std::to_string(i) + "/Mail.dat").c_str(), "w"));
    }
  });
  for (int i = 0; i < kDirectories; ++i) {
    ASSERT_EQ(m.dos().Resolve(path(i).c_str(), &host), 0);
    EXPECT_EQ(host, c + "/BOX" + std::to_string(i) + "/Mail.dat") << i;
  }
}

// A directory found once is found again without walking its path, and
// still follows what other processes change on the way to it.
TEST(Resolve, DirectoriesFoundBeforeFollowChangesByOtherProcesses) {
  pctest::TestMachine m;
  const std::string c = m.Root() + "/C";
  auto make = [&](const std::string& dir, const std::string& text) {
    std::filesystem::create_directories(c + "/" + dir);
    std::FILE* f = std::fopen((c + "/" + dir + "/F").c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  // What C:\TOP\MAIL\BOX\F opens.
  auto opened = [&m]() -> std::string {
    dos::u16 h = 0, got = 0;
    char buf[32] = {};
    if (m.dos().Open("C:\\TOP\\MAIL\\BOX\\F", dos::kOpenRead, &h) != 0) return "(none)";
    m.dos().Read(h, buf, sizeof buf, &got);
    m.dos().Close(h);
    return std::string(buf, got);
  };
  make("TOP/mail/box", "folded");
  EXPECT_EQ(opened(), "folded");
  EXPECT_EQ(opened(), "folded");
  // A smaller case variant of a name found by folding: it is taken.
  InChild([&] { make("TOP/Mail/box", "smaller"); });
  EXPECT_EQ(opened(), "smaller");
  // An exact name appears: it wins.
  InChild([&] { make("TOP/MAIL/box", "exact above"); });
  EXPECT_EQ(opened(), "exact above");
  // A directory high on the way replaced by another of the same name,
  // whose tree holds the exact name too.
  InChild([&] {
    std::filesystem::rename(c + "/TOP", c + "/OLDTOP");
    make("TOP/MAIL/box", "stale");
    make("TOP/MAIL/BOX", "exact");
  });
  EXPECT_EQ(opened(), "exact");
  // The directory itself replaced.
  InChild([&] {
    std::filesystem::rename(c + "/TOP/MAIL/BOX", c + "/TOP/MAIL/GONE");
    make("TOP/MAIL/BOX", "new box");
  });
  EXPECT_EQ(opened(), "new box");
  // The way gone.
  InChild([&] { std::filesystem::remove_all(c + "/TOP/MAIL"); });
  EXPECT_EQ(opened(), "(none)");
  // A forked child that resolves through the inherited layer sees what it
  // changed itself.
  InChild([&] {
    make("TOP/MAIL/BOX", "child");
    if (opened() != "child") _exit(1);
  });
  EXPECT_EQ(opened(), "child");
}

TEST(Resolve, CreatingManyFilesInOneDirectoryStaysFast) {
  pctest::TestMachine m;
  m.MakeDir("C:\\MANY");
  // The time of each batch of 1000 creates: when every new name costs a read
  // of the whole directory, the last batch is many times slower than the
  // first (about 20 s for the whole run). Comparing batches keeps the test
  // fair on a loaded machine.
  std::vector<double> batches;
  for (int batch = 0; batch < 12; ++batch) {
    auto start = std::chrono::steady_clock::now();
    for (int i = batch * 1000; i < (batch + 1) * 1000; ++i) {
      char path[32];
      std::snprintf(path, sizeof path, "C:\\MANY\\F%07d", i);
      dos::u16 h = 0;
      ASSERT_EQ(m.dos().CreateNew(path, 0, &h), 0) << path;
      m.dos().Close(h);
    }
    batches.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  double first = std::min(batches[0], batches[1]);
  double last = std::min(batches[10], batches[11]);
  double total = 0;
  for (double b : batches) total += b;
  EXPECT_FALSE(last > 6 * first && total > 4.0)
      << "first batches " << first << " s, last batches " << last << " s, total " << total;
}

TEST(Resolve, NetworkFormsThroughTheResolver) {
  pctest::TestMachine m;
  m.MakeDir("C:\\VOLSYS\\MAIL");
  std::string seen;
  m.dos().SetVolumeResolver([&](const std::string& server, const std::string& volume,
                                std::string* root, dos::u8* conn) -> u16 {
    seen = server + "/" + volume;
    if (volume != "SYS") return dos::kErrPathNotFound;
    *root = m.HostPath("C:\\VOLSYS");
    *conn = 3;
    return 0;
  });
  std::string host, canon;
  dos::u8 conn = 0;
  EXPECT_EQ(m.dos().Resolve("SRV1/SYS:MAIL", &host, &canon, &conn), 0);
  EXPECT_EQ(seen, "SRV1/SYS");
  EXPECT_EQ(host, m.HostPath("C:\\VOLSYS\\MAIL"));
  EXPECT_EQ(canon, "\\\\SRV1\\SYS\\MAIL");
  EXPECT_EQ(conn, 3);
  EXPECT_EQ(m.dos().Resolve("SYS:\\..\\..\\MAIL", &host), 0);
  EXPECT_EQ(host, m.HostPath("C:\\VOLSYS\\MAIL"));
  EXPECT_EQ(seen, "/SYS");
  EXPECT_EQ(m.dos().Resolve("\\\\SRV1\\VOL1\\X", &host), dos::kErrPathNotFound);
}

TEST(Resolve, CurrentDirectory) {
  pctest::TestMachine m("CD");
  m.MakeDir("C:\\Mhs\\MAIL");
  char cwd[64];
  EXPECT_EQ(m.dos().ChDir("mhs\\mail"), 0);
  EXPECT_EQ(m.dos().GetCurDir(0, cwd), 0);
  EXPECT_STREQ(cwd, "MHS\\MAIL");
  EXPECT_EQ(m.dos().ChDir("NOWHERE"), dos::kErrPathNotFound);
  EXPECT_EQ(m.dos().ChDir("E:\\"), dos::kErrInvalidDrive);
  EXPECT_EQ(m.dos().ChDir("D:\\"), 0);  // another drive's directory; C: stays current
  EXPECT_EQ(m.dos().CurrentDrive(), 2);
  std::string host;
  EXPECT_EQ(m.dos().Resolve("X.TXT", &host), 0);
  EXPECT_EQ(host, m.Root() + "/C/Mhs/MAIL/X.TXT");
  EXPECT_EQ(m.dos().GetCurDir(5, cwd), dos::kErrInvalidDrive);
  EXPECT_EQ(m.dos().SelectDrive(3), 0);
  EXPECT_EQ(m.dos().SelectDrive(4), dos::kErrInvalidDrive);
  EXPECT_EQ(m.dos().CurrentDrive(), 3);
}

}  // namespace
