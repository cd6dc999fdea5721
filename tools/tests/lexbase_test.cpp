// lexbase as a command: its operations, messages and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lexbase.h"
#include "testing/test_machine.h"

namespace {

class Lexbase : public ::testing::Test {
 protected:
  pctest::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "LEXBASE");
    return m.Run(LexbaseMain, args);
  }
  pctest::TestMachine m;
};

TEST_F(Lexbase, UsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"compile", "MAIN.DIC"}, {"lookup", "MAIN.DIC"}, {"frobnicate", "A", "B"}, {"count"}}) {
    pctest::RunResult r = Run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("Usage: lexbase compile DICTIONARY WORDLIST\n", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  pctest::RunResult r = Run({"count", std::string(79, 'A')});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "lexbase: file name longer than 78 characters: " + std::string(79, 'A') + "\n");
}

TEST_F(Lexbase, CompileCountLookupExport) {
  m.WriteFile("C:\\WORDS.LST", "cab\nCABS\nCAT\n");
  pctest::RunResult r = Run({"compile", "MAIN.DIC", "WORDS.LST"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "MAIN.DIC: 3 words\n");
  EXPECT_FALSE(m.Exists("C:\\WORDS.LST"));
  EXPECT_EQ(m.ReadFile("C:\\MAIN.DIC").substr(5408), std::string("\x08\x00\x5B\x70\x34\x9B\x70\x24\xDB", 9));

  r = Run({"count", "MAIN.DIC"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "3\n");

  r = Run({"lookup", "MAIN.DIC", "cabs", "CAT"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "CABS: known\nCAT: known\n");
  r = Run({"lookup", "MAIN.DIC", "cabs", "caa", "it", "123", "can't"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "CABS: known\nCAA: unknown\nIT: not checked\n123: not checked\nCAN'T: unknown\n");

  r = Run({"export", "MAIN.DIC", "OUT.TXT"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(m.ReadFile("C:\\OUT.TXT"), "CAB\r\nCABS\r\nCAT\r\n");
}

TEST_F(Lexbase, AddThenCompile) {
  pctest::RunResult r = Run({"add", "MAIN.DIC", "WORDS.LST", "dog"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "DOG added to WORDS.LST\n");
  r = Run({"add", "MAIN.DIC", "WORDS.LST", "ant"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(m.ReadFile("C:\\WORDS.LST"), "ANT\nDOG\n");

  r = Run({"add", "MAIN.DIC", "WORDS.LST", "Dog"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "lexbase: DOG is already known\n");
  r = Run({"add", "MAIN.DIC", "WORDS.LST", "it"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "lexbase: it is not a word to store (fewer than three letters)\n");
  EXPECT_EQ(m.ReadFile("C:\\WORDS.LST"), "ANT\nDOG\n");

  r = Run({"compile", "MAIN.DIC", "WORDS.LST"});
  EXPECT_EQ(r.out, "MAIN.DIC: 2 words\n");
  r = Run({"add", "MAIN.DIC", "WORDS.LST", "ant"});
  EXPECT_EQ(r.code, 1) << "now known from the dictionary";
  EXPECT_FALSE(m.Exists("C:\\WORDS.LST"));
}

// An interrupt while a word is being inserted (the new list half written
// beside the old one) ends the run with 255; the old list stays as it was
// and the new one goes.
TEST_F(Lexbase, AnInterruptDuringAnInsertionLeavesNoTemporaryFile) {
  std::string list;
  for (int i = 0; i < 3000; ++i) list += "CA" + std::string(1, char('A' + i / 26 % 26)) + char('A' + i % 26) + "\n";
  m.WriteFile("C:\\WORDS.LST", list);
  const std::string temporary = m.Root() + "/C/LEXBASEA.000";
  bool raised = false;
  m.dos().SetBusyHook([&] {
    if (!raised && std::filesystem::exists(temporary)) {
      raised = true;
      m.dos().RaiseBreak();
    }
  });
  pctest::RunResult r = Run({"add", "MAIN.DIC", "WORDS.LST", "dog"});
  m.dos().SetBusyHook(nullptr);
  EXPECT_TRUE(raised) << "the insertion made no temporary file";
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(m.ReadFile("C:\\WORDS.LST") == list) << "the word list changed";
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(Lexbase, FileErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"compile", "MAIN.DIC", "NONE.LST"}, "lexbase: cannot open word list NONE.LST (DOS error 2)\n"},
      {{"compile", "NODIR\\MAIN.DIC", "WORDS.LST"},
       "lexbase: cannot create a temporary file beside NODIR\\MAIN.DIC (DOS error 3)\n"},
      {{"count", "MAIN.DIC"}, "lexbase: cannot open dictionary MAIN.DIC (DOS error 2)\n"},
      {{"lookup", "MAIN.DIC", "cat"}, "lexbase: cannot open dictionary MAIN.DIC (DOS error 2)\n"},
      {{"export", "MAIN.DIC", "OUT.TXT"}, "lexbase: cannot open dictionary MAIN.DIC (DOS error 2)\n"},
      {{"sort", "NONE.TXT", "OUT.LST"}, "lexbase: cannot open NONE.TXT (DOS error 2)\n"},
  };
  m.WriteFile("C:\\WORDS.LST", "CAT\n");
  for (const Case& c : cases) {
    pctest::RunResult r = Run(c.args);
    EXPECT_EQ(r.code, 3) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // The reading commands never make a dictionary up.
  EXPECT_FALSE(m.Exists("C:\\MAIN.DIC"));
  EXPECT_FALSE(m.Exists("C:\\OUT.TXT"));
  EXPECT_EQ(m.ReadFile("C:\\WORDS.LST"), "CAT\n");

  m.WriteFile("C:\\MAIN.DIC", std::string(5408, '\0'));
  pctest::RunResult r = Run({"export", "MAIN.DIC", "NODIR\\OUT.TXT"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "lexbase: cannot create NODIR\\OUT.TXT (DOS error 3)\n");
}

// A file that another station holds is reported, never taken for an empty
// dictionary or an empty list.
TEST_F(Lexbase, FilesHeldElsewhereAreReported) {
  m.WriteFile("C:\\WORDS.LST", "cab\nCAT\n");
  ASSERT_EQ(Run({"compile", "MAIN.DIC", "WORDS.LST"}).code, 0);
  const std::string dictionary = m.ReadFile("C:\\MAIN.DIC");
  m.WriteFile("C:\\WORDS.LST", "DOG\n");
  m.WriteFile("C:\\WORDS.TXT", "dog\n");
  struct Case {
    std::vector<std::string> args;
    const char* held;
    bool writing;  // held open for writing; else read, with its first byte locked
    std::string err;
  } cases[] = {
      {{"export", "MAIN.DIC", "OUT.TXT"}, "C:\\MAIN.DIC", true,
       "lexbase: cannot open dictionary MAIN.DIC (DOS error 32)\n"},
      {{"export", "MAIN.DIC", "OUT.TXT"}, "C:\\MAIN.DIC", false,
       "lexbase: cannot read dictionary MAIN.DIC (DOS error 33)\n"},
      {{"compile", "MAIN.DIC", "WORDS.LST"}, "C:\\MAIN.DIC", true,
       "lexbase: cannot open dictionary MAIN.DIC (DOS error 32)\n"},
      {{"compile", "MAIN.DIC", "WORDS.LST"}, "C:\\WORDS.LST", false,
       "lexbase: cannot read word list WORDS.LST (DOS error 33)\n"},
      {{"count", "MAIN.DIC"}, "C:\\MAIN.DIC", false, "lexbase: cannot read dictionary MAIN.DIC (DOS error 33)\n"},
      {{"lookup", "MAIN.DIC", "cab"}, "C:\\MAIN.DIC", false,
       "lexbase: cannot read dictionary MAIN.DIC (DOS error 33)\n"},
      {{"sort", "WORDS.TXT", "SORTED.LST"}, "C:\\WORDS.TXT", false,
       "lexbase: cannot read WORDS.TXT (DOS error 33)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    pctest::TestMachine other(pctest::TestMachine::SameDisk(m));
    dos::u16 held = 0;
    ASSERT_EQ(other.dos().Open(c.held, (c.writing ? dos::kOpenReadWrite : dos::kOpenRead) | dos::kShareDenyNone,
                               &held),
              0);
    if (!c.writing) {
      ASSERT_EQ(other.dos().Lock(held, 0, 1), 0);
    }
    pctest::RunResult r = Run(c.args);
    other.dos().Close(held);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(m.ReadFile("C:\\MAIN.DIC"), dictionary);
  EXPECT_EQ(m.ReadFile("C:\\WORDS.LST"), "DOG\n");
  EXPECT_FALSE(m.Exists("C:\\SORTED.LST"));
}

// Sort takes only lines that are whole words: an accented letter is spelt
// with its ASCII letters, and a line that holds anything else (a digit, a
// hyphen, a blank, a byte of no Latin letter) is left out rather than cut to
// the piece before it.
TEST_F(Lexbase, SortMakesAWordListTheCompilerTakes) {
  m.WriteFile("C:\\WORDS.TXT",
              "Zebra\ncaf\xC3\xA9\nzebra\nI'm\nant's\nAN\nabc123\r\nx-ray\nants\n  Clich\xC3\xA9 \n"
              "ice cream\nna\xC3\xAFve\xE2\x80\x94\nFianc\xC3\xA9" "e's\n\xC3\x85ngstr\xC3\xB6m\n"
              "x\xC3\x97y\nabcdefghijklmnopqrstuvwxyzabcde\n");
  pctest::RunResult r = Run({"sort", "WORDS.TXT", "WORDS.LST"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(m.ReadFile("C:\\WORDS.LST"), "ANGSTROM\nANT'S\nANTS\nCAFE\nCLICHE\nFIANCEE'S\nZEBRA\n");
  EXPECT_EQ(m.ReadFile("C:\\WORDS.TXT").substr(0, 6), "Zebra\n") << "the source stays";
  r = Run({"compile", "MAIN.DIC", "WORDS.LST"});
  EXPECT_EQ(r.out, "MAIN.DIC: 7 words\n");
}

// A word list or an export file that is the dictionary itself, however it
// is named, is refused before anything changes.
TEST_F(Lexbase, TheDictionaryItselfIsRefusedAsTheOtherFile) {
  m.WriteFile("C:\\WORDS.LST", "CAB\nCAT\n");
  ASSERT_EQ(Run({"compile", "D.DIC", "WORDS.LST"}).code, 0);
  const std::string dictionary = m.ReadFile("C:\\D.DIC");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"compile", "D.DIC", "D.DIC"}, "lexbase: word list D.DIC is the dictionary itself\n"},
      {{"compile", "D.DIC", "d.dic"}, "lexbase: word list d.dic is the dictionary itself\n"},
      {{"compile", "D.DIC", ".\\D.DIC"}, "lexbase: word list .\\D.DIC is the dictionary itself\n"},
      {{"compile", "d.dic", "C:\\D.DIC"}, "lexbase: word list C:\\D.DIC is the dictionary itself\n"},
      {{"add", "D.DIC", "d.dic", "dog"}, "lexbase: word list d.dic is the dictionary itself\n"},
      {{"export", "D.DIC", ".\\d.dic"}, "lexbase: export file .\\d.dic is the dictionary itself\n"},
  };
  for (const Case& c : cases) {
    pctest::RunResult r = Run(c.args);
    EXPECT_EQ(r.code, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(m.ReadFile("C:\\D.DIC"), dictionary) << c.err;
  }
  pctest::RunResult r = Run({"count", "D.DIC"});
  EXPECT_EQ(r.out, "2\n");
}

// What went wrong is said as it was: a list that is there but cannot be
// read, a damaged dictionary, a dictionary that cannot be replaced.
TEST_F(Lexbase, FailuresAreNamedAsTheyAre) {
  m.WriteFile("C:\\WORDS.LST", "CAB\nCABS\nCAT\n");
  ASSERT_EQ(Run({"compile", "D.DIC", "WORDS.LST"}).code, 0);
  const std::string sound = m.ReadFile("C:\\D.DIC");

  m.WriteFile("C:\\L.USE", "DOG\n");
  {
    pctest::TestMachine other(pctest::TestMachine::SameDisk(m));
    dos::u16 held = 0;
    ASSERT_EQ(other.dos().Open("C:\\L.USE", dos::kOpenReadWrite | dos::kShareDenyAll, &held), 0);
    pctest::RunResult r = Run({"add", "D.DIC", "L.USE", "emu"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "lexbase: cannot open word list L.USE (DOS error 32)\n");
    other.dos().Close(held);
  }
  EXPECT_EQ(m.ReadFile("C:\\L.USE"), "DOG\n");

  // Every bucket at 0 with a huge count.
  std::string damaged = sound;
  for (int i = 0; i < 26 * 26; ++i) {
    damaged.replace(4 * i, 4, std::string(4, '\0'));
    damaged.replace(2704 + 4 * i, 4, "\x00\xFF\xFF\x7F", 4);
  }
  m.WriteFile("C:\\BAD.DIC", damaged);
  m.WriteFile("C:\\WORDS.LST", "EMU\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"export", "BAD.DIC", "OUT.TXT"}, {"compile", "BAD.DIC", "WORDS.LST"}, {"count", "BAD.DIC"}}) {
    pctest::RunResult r = Run(args);
    EXPECT_EQ(r.code, 3) << args[0];
    EXPECT_EQ(r.err, "lexbase: dictionary BAD.DIC is damaged\n") << args[0];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(m.ReadFile("C:\\OUT.TXT"), "");
  EXPECT_EQ(m.ReadFile("C:\\BAD.DIC"), damaged);
  EXPECT_EQ(m.ReadFile("C:\\WORDS.LST"), "EMU\n");

  m.dos().SetAttributes("C:\\D.DIC", dos::kAttrReadOnly);
  pctest::RunResult r = Run({"compile", "D.DIC", "WORDS.LST"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "lexbase: cannot replace dictionary D.DIC (DOS error 5)\n");
  EXPECT_EQ(m.ReadFile("C:\\D.DIC"), sound);
  dos::FindData found;
  EXPECT_EQ(m.dos().FindFirst("C:\\LEXBASE*.*", 0, &found), dos::kErrNoMoreFiles) << "no temporary file";
}

// lookup - takes the words of standard input, between blanks and line ends.
TEST_F(Lexbase, LookupReadsStandardInput) {
  m.WriteFile("C:\\WORDS.LST", "CAB\nCABS\nCAT\n");
  ASSERT_EQ(Run({"compile", "D.DIC", "WORDS.LST"}).code, 0);
  m.SetKeys("cabs  CAT\tcaa\r\nit\n\n123 can't cat");
  pctest::RunResult r = Run({"lookup", "D.DIC", "-"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "CABS: known\nCAT: known\nCAA: unknown\nIT: not checked\n123: not checked\nCAN'T: unknown\n"
                   "CAT: known\n");
  m.SetKeys("cab\ncat\n");
  r = Run({"lookup", "D.DIC", "-"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "CAB: known\nCAT: known\n");
}

// --help prints the usage, with every command and option, on the standard
// output and ends with 0; the same text goes to the error stream with 2 for
// a command line that is wrong.
TEST_F(Lexbase, HelpGoesToStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    pctest::RunResult r = Run({option});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    for (const char* command : {"compile", "add", "export", "count", "lookup", "sort", "--help, -h"})
      EXPECT_NE(r.out.find(std::string("\n") + (command[0] == '-' ? "  " : "") + command + "  "), std::string::npos)
          << command << " is not listed\n" << r.out;
    EXPECT_EQ(r.out, Run({"frobnicate"}).err);
  }
}

// What an older run killed between its two renames left: the dictionary's
// name missing, the new dictionary and the old one under temporary names.
// A compile or an add never takes the missing dictionary for a new one: it
// names what it found and changes nothing. With the dictionary there, the
// leftovers are unfinished copies: they go, and a line says so.
TEST_F(Lexbase, LeftoversOfARunThatDidNotEndAreNamedOrRemoved) {
  m.WriteFile("C:\\OLD.LST", "CAB\nCAT\n");
  ASSERT_EQ(Run({"compile", "MAIN.DIC", "OLD.LST"}).code, 0);
  const std::string old_dictionary = m.ReadFile("C:\\MAIN.DIC");
  m.WriteFile("C:\\OLD.LST", "CAB\nCAT\nDOG\n");
  ASSERT_EQ(Run({"compile", "NEW.DIC", "OLD.LST"}).code, 0);
  const std::string new_dictionary = m.ReadFile("C:\\NEW.DIC");
  auto leave = [&] {
    m.WriteFile("C:\\LEXBASEA.000", new_dictionary);
    m.WriteFile("C:\\LEXBASEA.001", old_dictionary);
    m.WriteFile("C:\\LEXBASEA.002", "");
    m.WriteFile("C:\\NEW.LST", "EMU\n");
    if (m.Exists("C:\\MAIN.DIC")) m.dos().Delete("C:\\MAIN.DIC");
  };
  const std::string refusal =
      "lexbase: MAIN.DIC is missing, and a run that did not end left LEXBASEA.000, LEXBASEA.001 beside "
      "it, which may hold its only copy: rename the right one to MAIN.DIC or delete them, then run "
      "lexbase again\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"compile", "MAIN.DIC", "NEW.LST"}, {"add", "MAIN.DIC", "NEW.LST", "gnu"}, {"count", "MAIN.DIC"},
           {"lookup", "MAIN.DIC", "cab"}}) {
    SCOPED_TRACE(args[0]);
    leave();
    pctest::RunResult r = Run(args);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    bool writing = args[0] == "compile" || args[0] == "add";
    EXPECT_EQ(r.err, (writing ? "lexbase: removed LEXBASEA.002, an unfinished file of a run that did not end\n"
                              : "") + refusal);
    EXPECT_FALSE(m.Exists("C:\\MAIN.DIC"));
    EXPECT_TRUE(m.ReadFile("C:\\LEXBASEA.000") == new_dictionary);
    EXPECT_TRUE(m.ReadFile("C:\\LEXBASEA.001") == old_dictionary);
    EXPECT_EQ(m.ReadFile("C:\\NEW.LST"), "EMU\n");
  }

  // The old one put back by hand: the next compile clears what is left.
  m.dos().Rename("C:\\LEXBASEA.001", "C:\\MAIN.DIC");
  pctest::RunResult r = Run({"compile", "MAIN.DIC", "NEW.LST"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err,
            "lexbase: removed LEXBASEA.002, an unfinished file of a run that did not end\n"
            "lexbase: removed LEXBASEA.000, an unfinished file of a run that did not end\n");
  EXPECT_EQ(r.out, "MAIN.DIC: 3 words\n");
  EXPECT_FALSE(m.Exists("C:\\LEXBASEA.000"));
  EXPECT_FALSE(m.Exists("C:\\LEXBASEA.002"));
}

}  // namespace
