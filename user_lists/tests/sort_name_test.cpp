// Full names turned into sort names: the worked examples, the edge cases
// of the conversion, and the steps where their own behaviour matters.
#include "sort_name.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/dos.h"

namespace user_lists {
namespace {

struct Case {
  const char* full;
  const char* sorted;
};

class SortNameTest : public ::testing::Test {
 protected:
  std::string Sort(std::string name) { return MakeSortName(dos_, name); }
  dos::Dos dos_;
};

TEST_F(SortNameTest, WorkedExamples) {
  const Case cases[] = {
      {"  tam   oru pilk  ", "Pilk, Tam Oru"},
      {"tam o'pilk-zeb", "O'Pilk-Zeb, Tam"},
      {"tam mcpilk", "McPilk, Tam"},
      {"mctam pilk", "Pilk, McTam"},
      {"TAM PILK", "PILK, TAM"},
      {"pilk, tam", "Pilk, Tam"},
      {"pilk", "Pilk"},
      {"tam van pilk", "Van Pilk, Tam"},
      {"tam st. pilk", "St. Pilk, Tam"},
      {"tam della pilk", "Della Pilk, Tam"},
      {"tam de la pilk", "Pilk, Tam De La"},
      {"deta de pilk", "Pilk, Deta De"},
      {"delia de la pilk", "La Pilk, Delia De"},
      {"tam delta pilk", "Pilk, Tam Delta"},
      {"tam pilk jr", "Pilk, Tam Jr."},
      {"tam pilk jr.", "Pilk, Tam Jr."},
      {"tam pilk jr oru", "Pilk, Tam Jr Oru"},
      {"tam pilk jro", "Pilk, Tam Jro"},
      {"tam pilk iii", "Pilk, Tam III"},
      {"tam pilk iii oru", "Pilk, Tam III ORU"},
      {"zeb tam ivq", "Tam, Zeb IVQ"},
      {"tam pilk (oru)", "Pilk, Tam (oru)"},
      {"tam pilk - oru", "Pilk, Tam - Oru"},
      {"tam van pilk jr", "Van Pilk, Tam Jr."},
      {"TAM PILK JR", "JR, TAM PILK"},
      {"TAM VAN PILK", "PILK, TAM VAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sort(c.full), c.sorted) << c.full;
}

TEST_F(SortNameTest, EdgeCases) {
  const Case cases[] = {
      {"", ""},
      {"    ", ""},
      {"tam", "Tam"},
      // A comma anywhere means sort form already.
      {"tam, pilk  oru", "Tam, Pilk Oru"},
      // Table order decides between suffixes, not their place in the name.
      {"tam pilk iii jr", "Iii, Tam Pilk Jr."},
      {"tam pilk sr oru", "Pilk, Tam Sr Oru"},
      {"tam pilk sr", "Pilk, Tam Sr."},
      // A particle at the very end binds nothing.
      {"tam van", "Van, Tam"},
      // The search for a particle goes on behind each one it binds.
      {"tam van van pilk", "Van Van Pilk, Tam"},
      // Only blanks are squeezed.
      {"tam\t pilk", "Pilk, Tam\t"},
      {"tam pilk #2", "Pilk, Tam #2"},
      {"tam pilk \\x", "Pilk, Tam \\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sort(c.full), c.sorted) << c.full;
}

// One word is left once a particle has joined it or a suffix gone: the
// word keeps both, with blanks, and no comma is added.
TEST_F(SortNameTest, OneWordLeftAfterBindingOrCutting) {
  const Case cases[] = {
      {"van pilk", "Van Pilk"},
      {"pilk jr", "Pilk Jr."},
      {"van pilk jr", "Van Pilk Jr."},
      {"pilk (oru)", "Pilk (oru)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sort(c.full), c.sorted) << c.full;
}

TEST_F(SortNameTest, GrowsByAtMostTwoCharacters) {
  for (const char* full : {"abcdefghij klmnopqrst jr", "a b c d e f g h i j k l jr",
                           "van van van van van van x", "tam (((((((((((((((((((("}) {
    std::string name = full;
    EXPECT_LE(Sort(name).size(), name.size() + 2) << full;
  }
}

TEST_F(SortNameTest, SteppingStones) {
  std::string text = "  a  b   ";
  SqueezeSpaces(text);
  EXPECT_EQ(text, "a b");

  text = "mcmcx mc";
  CapitalizeAfterPrefix(dos_, text, "Mc");
  EXPECT_EQ(text, "mcmcx mc");  // case-sensitive: only "Mc" counts
  text = "McMcx Mc";
  CapitalizeAfterPrefix(dos_, text, "Mc");
  EXPECT_EQ(text, "McMcX Mc");  // the search goes on behind each prefix
  CapitalizeAfterPrefix(dos_, text, "");
  EXPECT_EQ(text, "McMcX Mc");

  text = "Tam De La Pilk";
  BindNameParticles(text);
  EXPECT_EQ(text, "Tam De\xFFLa Pilk");
  RestoreParticleSpaces(text);
  EXPECT_EQ(text, "Tam De La Pilk");

  text = "Tam Pilk";
  EXPECT_FALSE(SplitNameSuffix(dos_, text).has_value());
  EXPECT_EQ(text, "Tam Pilk");
  text = "Tam Iv Pilk";
  EXPECT_EQ(SplitNameSuffix(dos_, text).value_or("-"), "IV PILK");
  EXPECT_EQ(text, "Tam");
}

}  // namespace
}  // namespace user_lists
