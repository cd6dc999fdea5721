// Canonical paths, 8.3 names and the resolution of DOS paths onto the host.
#include <gtest/gtest.h>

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
