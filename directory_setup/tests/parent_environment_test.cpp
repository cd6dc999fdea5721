// The parent's environment block found through a simulated memory arena,
// and variables set, replaced and deleted in it.
#include "parent_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/test_machine.h"

namespace directory_setup {
namespace {

using pctest::ArenaBlock;

constexpr dos::u16 kFirstMcb = 0x0700;
constexpr dos::u16 kShellPsp = kFirstMcb + 1;  // the command interpreter's own block
constexpr dos::u16 kEnvParagraphs = 4;         // 64 bytes

// An arena as DOS leaves it while the command interpreter runs LOCALPO:
// the interpreter's block, its environment, then (unless the environment
// is the last block) a free block when asked for and LOCALPO's own block.
struct Arena {
  explicit Arena(dos::u16 free_behind = 0, bool env_last = false) {
    std::vector<ArenaBlock> blocks = {{kShellPsp, 0x40}, {kShellPsp, kEnvParagraphs}};
    dos::u16 next = kShellPsp + 0x40 + 1 + kEnvParagraphs + 1;
    dos::u16 own_psp = 0x1000;  // outside the arena when the environment is last
    if (!env_last) {
      if (free_behind) {
        blocks.push_back({0, free_behind});
        next = static_cast<dos::u16>(next + free_behind + 1);
      }
      own_psp = next;
      blocks.push_back({own_psp, 0x100});
    }
    env = m.BuildArena(kFirstMcb, blocks)[1];
    m.dos().SetOwnPsp(own_psp);
    m.dos().Mem().SetWord(own_psp, kPspParent, kShellPsp);
  }
  // Fills the block with 'x' and puts the entries in front, each with its
  // NUL, and the list's closing NUL.
  void Fill(const std::vector<std::string>& entries) {
    dos::u8* p = m.dos().Mem().At(env, 0);
    std::memset(p, 'x', 64);
    std::string bytes;
    for (const std::string& e : entries) bytes += e + '\0';
    bytes += '\0';
    std::memcpy(p, bytes.data(), bytes.size());
  }
  std::string Block(std::size_t size = 64) {
    return std::string(reinterpret_cast<const char*>(m.dos().Mem().At(env, 0)), size);
  }
  int Set(const std::string& assignment, std::string* after = nullptr) {
    std::vector<char> text(assignment.begin(), assignment.end());
    text.push_back('\0');
    int result = parent.SetParentVariable(text.data());
    if (after) *after = text.data();
    return result;
  }
  dos::u16 McbWord(dos::u16 mcb, dos::u16 offset) { return m.dos().Mem().Word(mcb, offset); }

  pctest::TestMachine m;
  ParentEnvironment parent{m.dos()};
  dos::u16 env = 0;
};

const std::string kComspec = "COMSPEC=C:\\COMMAND.COM";
const std::string kPath = "PATH=C:\\DOS";

std::string List(const std::vector<std::string>& entries) {
  std::string bytes;
  for (const std::string& e : entries) bytes += e + '\0';
  return bytes + '\0';
}

TEST(ParentEnvironment, AppendsBehindTheLastEntryAndUpperCasesTheName) {
  Arena a;
  a.Fill({kComspec, kPath});
  EXPECT_EQ(a.parent.FindParentEnvironment(), a.env);
  EXPECT_EQ(a.parent.ParentEnvironmentCapacity(), 64);
  EXPECT_EQ(a.parent.ParentEnvironmentUsed(), 36);
  EXPECT_EQ(a.parent.ParentEnvironmentFree(), 28);

  std::string text;
  EXPECT_EQ(a.Set("mv=C:\\X\\", &text), 0);
  EXPECT_EQ(text, "MV=C:\\X\\");
  std::string expected = List({kComspec, kPath, "MV=C:\\X\\"});
  EXPECT_EQ(a.Block(), expected + std::string(64 - expected.size(), 'x'));
  EXPECT_EQ(a.parent.ParentEnvironmentUsed(), 36 + 9);
  ASSERT_NE(a.parent.FindParentVariable("MV"), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(a.parent.FindParentVariable("MV")), "C:\\X\\");
}

TEST(ParentEnvironment, ReplacedVariableMovesToTheEnd) {
  Arena a;
  a.Fill({kComspec, "MV=OLD", kPath});
  EXPECT_EQ(a.Set("MV=C:\\NEW\\"), 0);
  std::string expected = List({kComspec, kPath, "MV=C:\\NEW\\"});
  EXPECT_EQ(a.Block().substr(0, expected.size()), expected);
}

TEST(ParentEnvironment, EmptyValueDeletesTheEntry) {
  Arena a;
  a.Fill({kComspec, "MV=OLD", kPath});
  EXPECT_EQ(a.Set("MV="), 0);
  std::string expected = List({kComspec, kPath});
  EXPECT_EQ(a.Block().substr(0, expected.size()), expected);
  EXPECT_EQ(a.parent.FindParentVariable("MV"), nullptr);
  EXPECT_EQ(a.parent.ParentEnvironmentUsed(), expected.size());
  // Deleting what is not there changes nothing.
  std::string before = a.Block();
  EXPECT_EQ(a.Set("NOSUCH="), 0);
  EXPECT_EQ(a.Block(), before);
}

TEST(ParentEnvironment, RoomIsCheckedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::size_t value_length;
    int result;
  };
  // Appending: used 36, free 28, so an assignment of 27 characters fits.
  // Replacing MV=AB: used 42, free 22; free room plus the old value's 2
  // must exceed the new value's length, so 23 characters fit, 24 do not.
  const Case cases[] = {
      {"append, exact fit", {kComspec, kPath}, 24, 0},
      {"append, one byte short", {kComspec, kPath}, 25, -1},
      {"replace, exact fit refused", {kComspec, "MV=AB", kPath}, 24, -1},
      {"replace, one byte to spare", {kComspec, "MV=AB", kPath}, 23, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arena a;
    a.Fill(c.entries);
    std::string before = a.Block();
    std::string value(c.value_length, 'V');
    EXPECT_EQ(a.Set("MV=" + value), c.result);
    if (c.result == 0) {
      std::string expected = List({kComspec, kPath, "MV=" + value});
      EXPECT_EQ(a.Block().substr(0, expected.size()), expected);
    } else {
      EXPECT_EQ(a.Block(), before);
    }
  }
}

TEST(ParentEnvironment, LookupIsExact) {
  Arena a;
  a.Fill({"MVX=1", "mv=2", "M=3"});
  EXPECT_EQ(a.parent.FindParentVariable("MV"), nullptr);
  EXPECT_EQ(a.parent.FindParentVariable("M"), a.parent.ParentEnvironmentPointer() + 13);
  // So a set adds a new entry and keeps the others.
  EXPECT_EQ(a.Set("MV=C:\\"), 0);
  std::string expected = List({"MVX=1", "mv=2", "M=3", "MV=C:\\"});
  EXPECT_EQ(a.Block().substr(0, expected.size()), expected);
}

TEST(ParentEnvironment, NoParentEnvironmentFound) {
  struct Case {
    const char* what;
    void (*arrange)(Arena&);
  };
  const Case cases[] = {
      {"parent's own block not owned by it",
       [](Arena& a) { a.m.dos().Mem().SetWord(kFirstMcb, 1, 0x0123); }},
      {"parent's own block header is not an M block",
       [](Arena& a) { a.m.dos().Mem().SetByte(kFirstMcb, 0, 'Z'); }},
      {"parent owns no later block",
       [](Arena& a) { a.m.dos().Mem().SetWord(static_cast<dos::u16>(a.env - 1), 1, 0x0123); }},
  };
  auto expect_none = [](Arena& a) {
    EXPECT_EQ(a.parent.FindParentEnvironment(), 0);
    EXPECT_EQ(a.parent.ParentEnvironmentPointer(), nullptr);
    EXPECT_EQ(a.parent.ParentEnvironmentCapacity(), 0);
    EXPECT_EQ(a.parent.ParentEnvironmentUsed(), 0);
    EXPECT_EQ(a.parent.ParentEnvironmentFree(), 0);
    EXPECT_EQ(a.parent.FindParentVariable("PATH"), nullptr);
    std::string text;
    EXPECT_EQ(a.Set("mv=C:\\", &text), -1);
    EXPECT_EQ(text, "mv=C:\\");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arena a;
    a.Fill({kPath});
    c.arrange(a);
    expect_none(a);
  }
  {
    SCOPED_TRACE("environment is the arena's last block");
    Arena a(0, true);
    a.Fill({kPath});
    std::string before = a.Block();
    expect_none(a);
    EXPECT_EQ(a.Block(), before);
  }
  {
    SCOPED_TRACE("no arena at all (the host)");
    pctest::TestMachine m;
    ParentEnvironment parent(m.dos());
    EXPECT_EQ(parent.FindParentEnvironment(), 0);
    char text[] = "MV=C:\\";
    EXPECT_EQ(parent.SetParentVariable(text), -1);
  }
}

// A refused resize also counts the free blocks behind the environment;
// they are not the environment's to fill, and the arena stays whole.
TEST(ParentEnvironment, FreeBlockBehindIsNotFilled) {
  Arena a(0x20);
  a.Fill({kComspec, kPath});
  const dos::u16 next = static_cast<dos::u16>(a.env + kEnvParagraphs);
  EXPECT_EQ(a.parent.ParentEnvironmentCapacity(), 64);
  std::string before = a.Block();
  EXPECT_EQ(a.Set("MV=" + std::string(40, 'V')), -1);
  EXPECT_EQ(a.Block(), before);
  EXPECT_EQ(a.m.dos().Mem().Byte(next, 0), 'M');
  EXPECT_EQ(a.McbWord(next, 1), 0);
  EXPECT_EQ(a.McbWord(next, 3), 0x20);
}

// With half a megabyte free behind the block DOS could grant the request;
// the block is given its size back.
TEST(ParentEnvironment, GrantedResizeIsTakenBack) {
  Arena a(0x9000);
  a.Fill({kComspec});
  EXPECT_EQ(a.parent.ParentEnvironmentCapacity(), 64);
  EXPECT_EQ(a.McbWord(static_cast<dos::u16>(a.env - 1), 3), kEnvParagraphs);
  const dos::u16 next = static_cast<dos::u16>(a.env + kEnvParagraphs);
  EXPECT_EQ(a.McbWord(next, 1), 0);
  EXPECT_EQ(a.McbWord(next, 3), 0x9000);
  EXPECT_EQ(a.Set("MV=C:\\"), 0);
  std::string expected = List({kComspec, "MV=C:\\"});
  EXPECT_EQ(a.Block().substr(0, expected.size()), expected);
}

TEST(ParentEnvironment, EmptyEnvironmentGetsTheEntryAtItsStart) {
  Arena a;
  a.Fill({"MV=OLD"});
  EXPECT_EQ(a.Set("MV=NEW"), 0);
  EXPECT_EQ(a.Block(8), List({"MV=NEW"}));
  EXPECT_EQ(a.Set("MV="), 0);
  EXPECT_EQ(a.Block(2), std::string(2, '\0'));
  EXPECT_EQ(a.parent.ParentEnvironmentUsed(), 2);
  EXPECT_EQ(a.Set("MV=C:\\"), 0);
  EXPECT_EQ(a.Block(8), List({"MV=C:\\"}));
}

TEST(ParentEnvironment, BlockWithoutEndCountsAsFull) {
  Arena a;
  std::memset(a.m.dos().Mem().At(a.env, 0), 'x', 64);
  EXPECT_EQ(a.parent.ParentEnvironmentUsed(), 64);
  EXPECT_EQ(a.parent.ParentEnvironmentFree(), 0);
  EXPECT_EQ(a.parent.FindParentVariable("xx"), nullptr);
  EXPECT_EQ(a.Set("MV=C:\\"), -1);
  EXPECT_EQ(a.Block(), std::string(64, 'x'));
}

}  // namespace
}  // namespace directory_setup
