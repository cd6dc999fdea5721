// The editors' table: sorted insert, removal and the pick list behind it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor_core.h"

namespace {

// Two fields, so that a test can see the whole entry move and not just its name.
struct Entry {
  char name[9];
  char text[9];
};

using Table = editors::EntryTable<Entry>;

Entry Make(const char* name, const char* text = "") {
  Entry e{};
  editors::CopyText(e.name, name);
  editors::CopyText(e.text, text);
  return e;
}

std::vector<std::string> Names(const Table& t) {
  std::vector<std::string> names;
  for (int i = 0; i < t.count; ++i) names.push_back(t.entries[i].name);
  return names;
}

TEST(EntryTableTest, SortedInsertTakesTheFirstPlaceNotBelowTheName) {
  struct Case {
    std::vector<const char*> before;
    const char* name;
    int place;
  } cases[] = {
      {{"ALICE", "CAROL"}, "BOB", 1},
      {{"AAB"}, "A_B", 0},
      {{"ABLE"}, "9LIVES", 0},
      {{"ALICE", "CAROL"}, "ZED", 2},
      {{}, "FIRST", 0},
      {{"ALICE", "bob"}, "BOB", 1},  // an equal name goes before the other
      // The table keeps file order: the insert only looks for the first
      // entry that is not below the name.
      {{"ZED", "ALICE"}, "BOB", 0},
  };
  for (const Case& c : cases) {
    auto t = std::make_unique<Table>();
    // Append keeps the order given, which lets a case start from an unsorted table.
    for (const char* n : c.before) t->Append(Make(n), n);
    // With ZED, ALICE in the table, BOB gets place 0: ZED is already not below BOB, so the search
    // stops there and does not reach ALICE.
    EXPECT_EQ(t->InsertSorted(Make(c.name), c.name), c.place) << c.name;
    EXPECT_EQ(t->count, static_cast<int>(c.before.size()) + 1);
    EXPECT_STREQ(t->entries[c.place].name, c.name);
    // The lines stand in an array of their own beside the entries, so an insert has to shift both
    // by the same step.
    EXPECT_STREQ(t->list_texts[c.place].data(), c.name) << "the line moves with its entry";
  }
}

TEST(EntryTableTest, RemovalMovesTheRestDownWithTheirLines) {
  auto t = std::make_unique<Table>();
  for (const char* n : {"A", "B", "C", "D"}) t->Append(Make(n, n), std::string("line ") + n);
  // Set up while four entries exist. After the removal the list must already read line D in slot
  // 2, with no second call made here.
  t->SetUpPickList();
  t->Remove(1);
  EXPECT_EQ(Names(*t), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_STREQ(t->list_texts[1].data(), "line C");
  EXPECT_STREQ(t->entries[2].text, "D");
  EXPECT_EQ(t->pick_list[4], nullptr);
  EXPECT_STREQ(t->pick_list[2], "line D");
}

TEST(EntryTableTest, ListLinesAreCutAfterFiftyCharacters) {
  auto t = std::make_unique<Table>();
  t->Append(Make("BOSS"), "BOSS ==> " + std::string(68, 'a'));
  // "BOSS ==> " takes 9 of the 50 characters, which leaves 41 of the 68.
  EXPECT_EQ(std::string(t->list_texts[0].data()), "BOSS ==> " + std::string(41, 'a'));
}

}  // namespace
