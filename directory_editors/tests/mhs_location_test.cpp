/*
 * Turns the value of MV into a path prefix that ends in one backslash, and finds the number of the
 * server connection that such a path leads to. Both functions work on the caller's string in
 * place, so the tests hand them a copy and look at the string afterwards. The path cases are
 * tables of parameters; the connection cases share the small set of drive and server tables that
 * SampleTables builds.
 */
#include "mhs_location.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct NormalizeCase {
  const char* value;
  const char* expected;
};

class NormalizeMhsPathTest : public testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeMhsPathTest, GivesOnePrefixEndingInOneBackslash) {
  std::string path = GetParam().value;
  mhs::NormalizeMhsPath(path);
  EXPECT_EQ(path, GetParam().expected) << "MV=" << GetParam().value;
}

// FS1/SYS:MAILROOT shows the steps for a NetWare-form value: slashes become backslashes, the colon
// becomes a separator, two backslashes go in front and one at the end, giving \\FS1\SYS\MAILROOT\.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, NormalizeMhsPathTest,
    testing::Values(NormalizeCase{"F:", "F:\\"}, NormalizeCase{"F:/MAILROOT/", "F:\\MAILROOT\\"},
                    NormalizeCase{"\\\\FS1\\SYS\\MAILROOT\\\\", "\\\\FS1\\SYS\\MAILROOT\\"},
                    NormalizeCase{"FS1/SYS:", "\\\\FS1\\SYS\\"},
                    NormalizeCase{"FS1/SYS:MAILROOT", "\\\\FS1\\SYS\\MAILROOT\\"},
                    NormalizeCase{"FS1/SYS:/MAILROOT/", "\\\\FS1\\SYS\\MAILROOT\\"},
                    NormalizeCase{"SYS:MAILROOT", "\\\\SYS\\MAILROOT\\"}));

// A first colon in second place makes the value a drive path, so the later colon of F:A:B stays.
// In FS1/SYS:A:B the first colon stands further on, and both become backslashes. An empty value
// still gets its closing backslash.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, NormalizeMhsPathTest,
    testing::Values(NormalizeCase{"F:\\", "F:\\"}, NormalizeCase{"F:\\\\\\", "F:\\"},
                    NormalizeCase{"", "\\"}, NormalizeCase{"\\\\\\", "\\"},
                    NormalizeCase{"MAILROOT", "MAILROOT\\"},
                    NormalizeCase{"FS1/SYS:MAIL//ROOT", "\\\\FS1\\SYS\\MAIL\\ROOT\\"},
                    // Three backslashes inside a NetWare-form value leave two, four leave two.
                    NormalizeCase{"FS1/SYS:A\\\\\\B", "\\\\FS1\\SYS\\A\\\\B\\"},
                    NormalizeCase{"FS1/SYS:A\\\\\\\\B", "\\\\FS1\\SYS\\A\\\\B\\"},
                    // Drive and UNC values keep doubled backslashes inside them.
                    NormalizeCase{"F:\\\\MAIL", "F:\\\\MAIL\\"},
                    NormalizeCase{"\\\\FS1\\\\SYS", "\\\\FS1\\\\SYS\\"},
                    // Only the first colon decides; later ones become separators.
                    NormalizeCase{"FS1/SYS:A:B", "\\\\FS1\\SYS\\A\\B\\"},
                    NormalizeCase{"F:A:B", "F:A:B\\"}));

// Drives are indexed from A and hold connection numbers that count from 1, while the server names
// are indexed from 0. Drive G holds 3, and so \\FS1, found in slot 2, gives 3 as well. An entry
// left at 0 is a drive without a connection.
mhs::ShellTables SampleTables() {
  mhs::ShellTables tables;
  tables.drives['F' - 'A'] = 1;
  tables.drives['G' - 'A'] = 3;
  std::strcpy(tables.servers[0], "FS0");
  std::strcpy(tables.servers[2], "FS1");
  std::strcpy(tables.servers[5], "FS1");  // the first equal entry wins
  return tables;
}

// The path afterwards is part of the case because a drive path may come back in upper case, while
// a UNC path keeps its letters even where they match in another case.
struct ConnectionCase {
  const char* path;
  int expected;
  const char* path_after;
};

class ConnectionFromTablesTest : public testing::TestWithParam<ConnectionCase> {};

TEST_P(ConnectionFromTablesTest, FindsTheServerOfTheDriveOrUncName) {
  std::string path = GetParam().path;
  EXPECT_EQ(mhs::ConnectionFromTables(path, SampleTables()), GetParam().expected)
      << GetParam().path;
  EXPECT_EQ(path, GetParam().path_after);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ConnectionFromTablesTest,
    testing::Values(ConnectionCase{"G:\\MAILROOT\\", 3, "G:\\MAILROOT\\"},
                    ConnectionCase{"g:\\mailroot\\", 3, "G:\\MAILROOT\\"},  // upper-cased in place
                    ConnectionCase{"C:\\MAILROOT\\", 0, "C:\\MAILROOT\\"},  // a local drive
                    ConnectionCase{"1:\\", 0, "1:\\"},
                    ConnectionCase{"\\\\fs1\\SYS\\MAILROOT\\", 3, "\\\\fs1\\SYS\\MAILROOT\\"},
                    ConnectionCase{"\\\\FS0", 1, "\\\\FS0"},
                    ConnectionCase{"\\\\FS9\\SYS\\", 0, "\\\\FS9\\SYS\\"},
                    // An empty server name does not match an unused connection.
                    ConnectionCase{"\\\\\\SYS\\", 0, "\\\\\\SYS\\"},
                    ConnectionCase{"MAILROOT\\", 0, "MAILROOT\\"}, ConnectionCase{"", 0, ""}));

TEST(ConnectionFromTablesTest, AServerNameOfMoreThan47CharactersMatchesNothing) {
  mhs::ShellTables tables;
  std::string long_name(47, 'S');
  // Copies 48 bytes, the 47 characters and their NUL. Slot 1 is connection 2.
  std::memcpy(tables.servers[1], long_name.c_str(), 48);
  std::string path = "\\\\" + long_name + "\\SYS";
  EXPECT_EQ(mhs::ConnectionFromTables(path, tables), 2);
  // One S more than the stored name. A lookup that cut the name to 47 characters would match slot
  // 1 and return 2 instead of 0.
  path = "\\\\" + long_name + "S\\SYS";
  EXPECT_EQ(mhs::ConnectionFromTables(path, tables), 0);
}

}  // namespace
