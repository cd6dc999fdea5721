/*
 * Pins the 128-byte directory record down to single bytes, together with the functions that order
 * records by type and name. Records are built through the factory functions or SetText, then
 * compared as raw bytes or read back through the accessors. For the division of a file, Types
 * turns a string of letters into type bytes, ClassifyRuns divides them for either editor, and Runs
 * turns the answer back into letters, so a whole file and its division read as two short strings
 * of equal length.
 */
#include "directory_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using mhs::DirectoryRecord;
using mhs::Run;

TEST(DirectoryRecordTest, UserRecordLayoutIsByteExact) {
  DirectoryRecord r = DirectoryRecord::User("JSMITH", "John Smith", "SECRET");
  // Starts as all zeros, so the comparison also proves that the rest of each field and the bytes
  // behind the last one are zero.
  std::array<mhs::u8, 128> expected{};
  expected[0] = 2;
  std::memcpy(&expected[1], "JSMITH", 6);
  std::memcpy(&expected[10], "John Smith", 10);
  std::memcpy(&expected[35], "SECRET", 6);
  // The caller passes no application name: User itself puts POSTMAST into slot 0, at byte 46.
  std::memcpy(&expected[46], "POSTMAST", 8);
  EXPECT_EQ(0, std::memcmp(r.data(), expected.data(), 128));
  EXPECT_EQ(r.name(), "JSMITH");
  EXPECT_EQ(r.full_name(), "John Smith");
  EXPECT_EQ(r.password(), "SECRET");
  EXPECT_EQ(r.app_name(0), "POSTMAST");
  EXPECT_FALSE(r.HasForeignApplication());
}

TEST(DirectoryRecordTest, NicknameRecordLayoutIsByteExact) {
  DirectoryRecord r = DirectoryRecord::Nickname("BOSS", "The boss", "JSMITH@HOST");
  std::array<mhs::u8, 128> expected{};
  expected[0] = 3;
  std::memcpy(&expected[1], "BOSS", 4);
  std::memcpy(&expected[10], "The boss", 8);
  // The address begins at byte 35, where a user record has its password, so these bytes mean
  // nothing without the type in byte 0.
  std::memcpy(&expected[35], "JSMITH@HOST", 11);
  EXPECT_EQ(0, std::memcmp(r.data(), expected.data(), 128));
  EXPECT_EQ(r.comment(), "The boss");
  EXPECT_EQ(r.address(), "JSMITH@HOST");
}

TEST(DirectoryRecordTest, TextFieldsStayInsideTheirWidth) {
  DirectoryRecord r;
  // Filled first and to its last character, so that a name running past byte 9 would show as a
  // damaged full name at byte 10.
  r.SetText(mhs::kFullName, std::string(24, 'x'));
  // A false result does not mean that nothing was stored: the text is cut to eight characters and
  // written.
  EXPECT_FALSE(r.SetText(mhs::kName, "TOOLONGNAME"));
  EXPECT_EQ(r.name(), "TOOLONGN");
  EXPECT_EQ(r.data()[9], 0);  // the name's NUL; the full name is untouched
  EXPECT_EQ(r.full_name(), std::string(24, 'x'));
  // A field whose bytes hold no NUL is read up to its width minus one.
  std::memset(r.data() + 35, 'p', 11);
  EXPECT_EQ(r.password(), std::string(10, 'p'));
  EXPECT_EQ(r.data()[45], 'p');  // not cleared by reading
}

TEST(DirectoryRecordTest, ShortReadMakesAZeroFilledRecord) {
  std::array<mhs::u8, 50> part;
  part.fill(0xAA);
  DirectoryRecord r = DirectoryRecord::FromBytes(part.data(), part.size());
  for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(r.data()[i], i < 50 ? 0xAA : 0) << i;
}

TEST(DirectoryRecordTest, ForeignApplicationsAreAnyNameButPostmast) {
  struct Case {
    int slot;
    const char* app;
    bool foreign;
  } cases[] = {{0, "POSTMAST", false}, {1, "postmast", false}, {4, "PostMast", false},
               {2, "MHSMAIL", true},   {0, "POSTMAS", true},   {4, "X", true}};
  for (const Case& c : cases) {
    // User leaves POSTMAST in slot 0 and the other slots empty, and an empty slot is not foreign.
    // The cases change one slot of that record; POSTMAS shows that the whole name must match, not
    // its beginning.
    DirectoryRecord r = DirectoryRecord::User("A", "B", "C");
    r.SetText(mhs::AppNameField(c.slot), c.app);
    EXPECT_EQ(r.HasForeignApplication(), c.foreign) << c.slot << " " << c.app;
  }
}

// As signed bytes 0x80 is -128 and 0xFF is -1, both below 2, while 0x7F is 127. An unsigned
// comparison would refuse the first two.
TEST(DirectoryRecordTest, TypesCompareSigned) {
  EXPECT_TRUE(mhs::IsHeaderType(0));
  EXPECT_TRUE(mhs::IsHeaderType(1));
  EXPECT_TRUE(mhs::IsHeaderType(0x80));
  EXPECT_TRUE(mhs::IsHeaderType(0xFF));
  EXPECT_FALSE(mhs::IsHeaderType(2));
  EXPECT_FALSE(mhs::IsHeaderType(0x7F));
}

// Letters fold to lower case: '_' (0x5F) is above 'A' but below 'a' (0x61), which puts A_B before
// AAB. The 0x80 case needs unsigned bytes, as a signed one would be negative and sort below Z.
TEST(CompareNamesTest, FoldsLettersAndComparesUnsigned) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"A_B", "AAB", -1},    {"9LIVES", "ABLE", -1}, {"BOB", "ALICE", 1}, {"BOB", "CAROL", -1},
      {"sales", "SALES", 0}, {"AB", "ABC", -1},      {"ABC", "AB", 1},    {"", "", 0},
      {"A\x80", "AZ", 1},    {"[", "Z", -1},  // '[' is above 'Z' but below the folded 'z'
  };
  for (const Case& c : cases) {
    int r = mhs::CompareNames(c.a, c.b);
    // Reduces the result to -1, 0 or 1, because only its sign is fixed here, not its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(NetDirHostRecordTest, StoresHostKindAndCopyAndKeepsOtherBytes) {
  DirectoryRecord first;
  first.set_type(0x81);
  first.data()[60] = 0x55;
  mhs::NetDirHostRecord host(first);
  ASSERT_TRUE(host.SetHost("HOSTONE"));
  const mhs::u8* b = host.record().data();
  EXPECT_EQ(b[0], 0x81);
  EXPECT_EQ(0, std::memcmp(b + 2, "HOSTONE\0\0", 9));
  EXPECT_EQ(b[117], 'F');
  // Ten bytes from 118 end at byte 127, so the copy and its NULs fill the record to its end.
  EXPECT_EQ(0, std::memcmp(b + 118, "HOSTONE\0\0\0", 10));
  EXPECT_EQ(b[60], 0x55);
  EXPECT_EQ(host.host_name(), "HOSTONE");
  EXPECT_EQ(host.host_copy(), "HOSTONE");
  EXPECT_FALSE(host.SetHost("NINECHARS"));
  EXPECT_FALSE(host.SetHost(""));
  EXPECT_EQ(host.host_name(), "HOSTONE");
}

// H header, U user, N nickname, O other name (type 8).
std::vector<mhs::u8> Types(const char* layout) {
  std::vector<mhs::u8> types;
  for (const char* p = layout; *p; ++p) {
    switch (*p) {
      case 'H':
        types.push_back(0);
        break;
      case 'h':
        // A header that counts as one only because types compare signed, so the layouts do not
        // rest on type 0 alone.
        types.push_back(0xFF);
        break;
      case 'U':
        types.push_back(2);
        break;
      case 'N':
        types.push_back(3);
        break;
      case 'O':
        types.push_back(8);
        break;
    }
  }
  return types;
}

// L leading, T table, g gap, S second run, d dropped, t tail.
std::string Runs(const std::vector<Run>& runs) {
  std::string s;
  // The enum's number is the index into the letters, so their order must follow the order of the
  // values in Run.
  for (Run r : runs) s += "LTgSdt"[static_cast<int>(r)];
  return s;
}

// In HUUHUUHUUN the user editor takes header 1 as leading, users 1 as its table, header 2 as the
// gap and users 2 as the second run; header 3 and users 3 are dropped and the nickname is the
// tail. For the nickname editor the first nine records are all leading, since its table starts at
// the first nickname.
TEST(RunClassifierTest, DividesFilesForBothEditors) {
  struct Case {
    const char* layout;
    const char* users;
    const char* nicknames;
  } cases[] = {
      {"HUUNN", "LTTtt", "LLLTT"},
      {"", "", ""},
      {"hUU", "LTT", "LLL"},
      // [header, users, nicknames, user X, nicknames]
      {"HUUNNUNN", "LTTttttt", "LLLTTgSS"},
      // [header, users, header 2, users 2, header 3, users 3, nicknames]
      {"HUUHUUHUUN", "LTTgSSdddt", "LLLLLLLLLT"},
      {"HNN", "Ltt", "LTT"},  // no users: the table is empty
      {"NUH", "ttt", "Tgg"},
      {"UUHOU", "TTgtt", "LLLtt"},
  };
  for (const Case& c : cases) {
    auto types = Types(c.layout);
    EXPECT_EQ(Runs(mhs::ClassifyRuns(types, mhs::kUserEditor)), c.users) << c.layout;
    EXPECT_EQ(Runs(mhs::ClassifyRuns(types, mhs::kNicknameEditor)), c.nicknames) << c.layout;
  }
}

}  // namespace
