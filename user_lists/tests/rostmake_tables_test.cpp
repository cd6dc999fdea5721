// ROSTMAKE with MV set: the DIR and DI2 lists of every directory table,
// their threshold, the record filter, and the fatal ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rostmake.h"
#include "testing/test_machine.h"
#include "tests/list_fixture.h"

namespace user_lists {
namespace {

using testing::kBanner;
using testing::ListRecord;
using testing::Numbered;
using testing::TableRecord;

const char kPublic[] = "C:\\SITE\\MHS\\MAIL\\PUBLIC\\";
const std::string kEnd = std::string(44, ' ') + "\r";

std::string Progress(const std::string& table, int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) {
    s += "Sorting Users for " + table + "..." + std::to_string(i) + "            \r";
  }
  return s;
}

// n plain users U0000... whose texts sort the other way round.
std::string PlainUsers(int n, int first = 0) {
  std::string t;
  for (int i = first; i < first + n; ++i) {
    t += TableRecord(2, Numbered("U%04d", i), Numbered("tam pilk%04d", first + n - 1 - i), "PW");
  }
  return t;
}

class TableListsTest : public ::testing::Test {
 protected:
  TableListsTest() { machine.SetEnv("MV", "C:\\SITE"); }
  void WriteTable(const std::string& name, const std::string& bytes) {
    machine.WriteFile(kPublic + name, bytes);
  }
  std::string Read(const std::string& name) { return machine.ReadFile(kPublic + name); }
  bool Exists(const std::string& name) { return machine.Exists(kPublic + name); }
  pctest::RunResult Run() { return machine.Run(UserListMain, {"ROSTMAKE"}); }

  pctest::TestMachine machine;
};

// 501 entries taken among records the filter leaves out: both lists are
// written, the DIR list by name and the DI2 list by sort name.
TEST_F(TableListsTest, LargeTableWritesBothListsInTheirOrders) {
  std::string table = TableRecord(0, "", "header");
  table += TableRecord(2, "abc", "dee elm", "PW");
  table += TableRecord(3, "0ABC", "ann van zed jr", "ANN@HUB");
  // Left out: record types other than 2, 3 and 8, the MHS names of the
  // post office, hidden texts, passwords and addresses that start with
  // & or $, and a name already taken in another case.
  table += TableRecord(1, "TYPE1", "x");
  table += TableRecord(4, "TYPE4", "x");
  table += TableRecord(0x80, "TYPE80", "x");
  table += TableRecord(2, "-post-", "x");
  table += TableRecord(3, "-Dm4Ward", "x", "X@Y");
  table += TableRecord(8, "HIDDEN", ".secret");
  table += TableRecord(2, "AMP", "x", "&PW");
  table += TableRecord(3, "DOLLAR", "x", "$HUB");
  table += TableRecord(8, "ABC", "second abc");
  table += PlainUsers(495);
  table += TableRecord(8, "_ABC", "bob");
  table += TableRecord(8, "\x81X", "cy oak");
  // A text of the whole 25 bytes runs into the password, which stays out.
  table += TableRecord(2, "NOTERM", "abcdefghijkl mnopqrstuvwx", "SECRET");
  // A torn last record: only what it holds, the rest zero.
  table += TableRecord(2, "ZTORN", "ann pilkzz").substr(0, 20);
  WriteTable("BIG.TAB", table);
  WriteTable("BIG.DI2", std::string(700 * 90, 'Z'));  // an old, longer list

  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  std::string path = std::string(kPublic) + "BIG";
  EXPECT_EQ(r.err, kBanner + Progress("BIG.TAB", 1, 501) + "File Created:  " + path + ".DIR\n" +
                       path + ".DIR update complete!  501 users.\n" + "Updating " + path +
                       ".DI2\r" + path + ".DI2 update complete!  501 users.\n" + kEnd);

  std::string dir = ListRecord("0ABC", "ann van zed jr") + ListRecord("_ABC", "bob") +
                    ListRecord("abc", "dee elm") +
                    ListRecord("NOTERM", "abcdefghijkl mnopqrstuvwx");
  for (int i = 0; i < 495; ++i) {
    dir += ListRecord(Numbered("U%04d", i), Numbered("tam pilk%04d", 494 - i));
  }
  dir += ListRecord("ZTORN", "ann pilkzz") + ListRecord("\x81X", "cy oak");
  EXPECT_EQ(Read("BIG.DIR"), dir);

  std::string di2 = ListRecord("_ABC", "Bob") + ListRecord("abc", "Elm, Dee") +
                    ListRecord("NOTERM", "Mnopqrstuvwx, Abcdefghijkl") +
                    ListRecord("\x81X", "Oak, Cy");
  for (int i = 494; i >= 0; --i) {
    di2 += ListRecord(Numbered("U%04d", i), Numbered("Pilk%04d, Tam", 494 - i));
  }
  di2 += ListRecord("ZTORN", "Pilkzz, Ann") + ListRecord("0ABC", "Van Zed, Ann Jr.");
  EXPECT_EQ(Read("BIG.DI2"), di2);  // the old tail is cut off
}

// With 500 entries or fewer no list is written and old ones go. An
// address book in the form a new one has (a header and 10 zero bytes)
// holds no entry. Tables are taken in the order the search gives them.
TEST_F(TableListsTest, SmallTablesDeleteTheirOldLists) {
  WriteTable("A.TAB", std::string(138, '\0'));
  WriteTable("A.DIR", "old");
  WriteTable("B.TAB", PlainUsers(500) + TableRecord(2, "u0001", "twice") +
                          TableRecord(2, "-POST-", "post office"));
  WriteTable("B.DI2", "old");
  WriteTable("C.TAB", PlainUsers(2));

  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  std::string p = kPublic;
  EXPECT_EQ(r.err, kBanner + "File Deleted:  " + p + "A.DIR.\n" + Progress("B.TAB", 1, 500) +
                       "File Deleted:  " + p + "B.DI2.\n" + Progress("C.TAB", 1, 2) + kEnd);
  for (const char* gone : {"A.DIR", "A.DI2", "B.DIR", "B.DI2", "C.DIR", "C.DI2"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
}

// Two host files whose names differ only in case are one table, the one
// its name opens, taken once.
TEST_F(TableListsTest, TableNamesDifferingInCaseAreOneTable) {
  std::string dir = machine.HostPath(kPublic);
  machine.WriteFile(dir + "/BOOK.TAB", PlainUsers(2));
  machine.WriteFile(dir + "/book.tab", PlainUsers(3));
  WriteTable("BOOK.DIR", "old");
  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kBanner + Progress("BOOK.TAB", 1, 2) + "File Deleted:  " + kPublic +
                       "BOOK.DIR.\n" + kEnd);
}

// MV as the administrator may set it: any case, any number of trailing
// backslashes, or a lone backslash for the root of the current drive.
TEST_F(TableListsTest, BasePathFromMv) {
  struct Case {
    const char* mv;
    const char* list;  // as the messages name it
  };
  const Case cases[] = {
      {"c:\\site\\\\\\", "C:\\SITE\\MHS\\MAIL\\PUBLIC\\T.DIR"},
      {"C:\\SITE", "C:\\SITE\\MHS\\MAIL\\PUBLIC\\T.DIR"},
      {"\\", "\\MHS\\MAIL\\PUBLIC\\T.DIR"},
  };
  machine.WriteFile("C:\\MHS\\MAIL\\PUBLIC\\T.TAB", "");
  WriteTable("T.TAB", "");
  for (const Case& c : cases) {
    machine.WriteFile(c.list[0] == '\\' ? std::string("C:") + c.list : c.list, "old");
    machine.SetEnv("MV", c.mv);
    pctest::RunResult r = Run();
    EXPECT_EQ(r.code, 0) << c.mv;
    EXPECT_EQ(r.err, kBanner + "File Deleted:  " + c.list + ".\n" + kEnd) << c.mv;
  }
}

// The 5001st entry of a table ends the run; the lists of the tables
// before it stay.
TEST_F(TableListsTest, TooManyEntriesEndTheRun) {
  WriteTable("A.TAB", PlainUsers(501));
  std::string big = PlainUsers(5000) + TableRecord(2, "U0000", "a name seen already");
  WriteTable("B.TAB", big + TableRecord(2, "LAST", "one too many"));

  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 255);
  std::string a = std::string(kPublic) + "A";
  EXPECT_EQ(r.err, kBanner + Progress("A.TAB", 1, 501) + "File Created:  " + a + ".DIR\n" + a +
                       ".DIR update complete!  501 users.\n" + "File Created:  " + a + ".DI2\n" +
                       a + ".DI2 update complete!  501 users.\n" + Progress("B.TAB", 1, 5001) +
                       "\aERROR!  Too many users, contact Quendrel for a program update.\n");
  EXPECT_EQ(Read("A.DIR").size(), 501u * 90);
  EXPECT_EQ(Read("A.DI2").size(), 501u * 90);
  EXPECT_FALSE(Exists("B.DIR"));
  EXPECT_FALSE(Exists("B.DI2"));
}

// A table that another program holds so that it cannot be opened is
// passed over without a word.
TEST_F(TableListsTest, TableThatWillNotOpenIsPassedOver) {
  WriteTable("A.TAB", PlainUsers(501));
  WriteTable("B.TAB", PlainUsers(1));
  pctest::TestMachine other(pctest::TestMachine::SameDisk(machine));
  dos::u16 handle = 0;
  std::string a = std::string(kPublic) + "A.TAB";
  ASSERT_EQ(other.dos().Open(a.c_str(), dos::kOpenReadWrite | dos::kShareDenyAll, &handle),
            dos::kOk);

  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kBanner + Progress("B.TAB", 1, 1) + kEnd);
  EXPECT_FALSE(Exists("A.DIR"));
}

// A list that can be neither opened nor created ends the run.
TEST_F(TableListsTest, ListThatCannotBeWrittenEndsTheRun) {
  WriteTable("A.TAB", PlainUsers(501));
  WriteTable("A.DIR", "old");
  std::string dir = std::string(kPublic) + "A.DIR";
  ASSERT_EQ(machine.dos().SetAttributes(dir.c_str(), dos::kAttrReadOnly), dos::kOk);

  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, kBanner + Progress("A.TAB", 1, 501) + "Error Opening File:  " + dir + "\n");
  EXPECT_EQ(Read("A.DIR"), "old");
  EXPECT_FALSE(Exists("A.DI2"));
}

// A write that fails (a range that another station holds locked) ends
// the run; the file keeps what was written and its old tail.
TEST_F(TableListsTest, FailedWriteEndsTheRunAndKeepsTheOldTail) {
  WriteTable("A.TAB", PlainUsers(501));
  const std::string old(600 * 90, 'Z');
  WriteTable("A.DIR", old);
  pctest::TestMachine other(pctest::TestMachine::SameDisk(machine));
  dos::u16 handle = 0;
  std::string dir = std::string(kPublic) + "A.DIR";
  ASSERT_EQ(other.dos().Open(dir.c_str(), dos::kOpenReadWrite | dos::kShareDenyNone, &handle),
            dos::kOk);
  ASSERT_EQ(other.dos().Lock(handle, 3 * 90, 90), dos::kOk);

  pctest::RunResult r = Run();
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, kBanner + Progress("A.TAB", 1, 501) + "Updating " + dir + "\r" +
                       "Error writing to file:  " + dir + "\n");
  std::string expected;
  for (int i = 0; i < 3; ++i) {
    expected += ListRecord(Numbered("U%04d", i), Numbered("tam pilk%04d", 500 - i));
  }
  expected += old.substr(expected.size());
  EXPECT_EQ(Read("A.DIR"), expected);
}

// Equal sort keys end where the exchange leaves them, which is not the
// order they came in.
TEST(ExchangeSortTest, EqualKeysEndWhereTheExchangeLeavesThem) {
  auto table = std::make_unique<UserTable>();
  const char* rows[][2] = {{"A", "Same"}, {"B", "same"}, {"C", "Lower"}};
  for (const auto& row : rows) {
    table->entries[table->count].set_name(row[0]);
    table->entries[table->count].set_text(row[1]);
    ++table->count;
  }
  ExchangeSort(*table, SortKey::kText);
  std::vector<std::string> names;
  for (int i = 0; i < table->count; ++i) names.push_back(table->entries[i].name());
  EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
}

}  // namespace
}  // namespace user_lists
