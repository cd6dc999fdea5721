// lexbase as a process on the host: a dictionary compiled in a temporary
// directory and a text looked up through a pipe-like standard input larger
// than one block of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process.h"

namespace {

namespace fs = std::filesystem;

TEST(LexbaseProcess, LookupTakesAWholeTextOnStandardInput) {
  // A short, 8.3-clean directory name, so DOS paths reach it.
  fs::path dir = e2e::MakeTempDir("/tmp/lxXXXXXX");
  e2e::Spit(dir / "WORDS.LST", "CAB\nCABS\nCAT\n");
  e2e::Result r = e2e::RunProcess(LEXBASE_EXE, {"compile", "MAIN.DIC", "WORDS.LST"}, {}, dir);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "MAIN.DIC: 3 words\n");

  // Words on both sides of every 64 KB block and line end.
  std::string text, expected;
  const char* words[] = {"cabs", "CAT", "caa,", "it", "Cab."};
  const char* answers[] = {"CABS: known\n", "CAT: known\n", "CAA: unknown\n", "IT: not checked\n",
                           "CAB: known\n"};
  for (int i = 0; text.size() < 200000; ++i) {
    text += words[i % 5];
    text += i % 7 == 6 ? "\r\n" : i % 3 == 0 ? "\t" : " ";
    expected += answers[i % 5];
  }
  r = e2e::RunProcess(LEXBASE_EXE, {"lookup", "MAIN.DIC", "-"}, {}, dir, text);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes against " << expected.size();

  r = e2e::RunProcess(LEXBASE_EXE, {"lookup", "MAIN.DIC", "-"}, {}, dir, std::string("cat\ncab"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "CAT: known\nCAB: known\n");
  fs::remove_all(dir);
}

}  // namespace
