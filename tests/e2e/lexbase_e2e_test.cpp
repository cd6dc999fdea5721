// lexbase as a process on the host: a dictionary compiled in a temporary
// directory and a text looked up through a pipe-like standard input larger
// than one block of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "stepped_run.h"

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

// lexbase lookup waiting on a pipe for more of its text ends at a SIGTERM
// sent by pid, with 255, once it has answered what came before.
TEST(LexbaseProcess, LookupWaitingOnAPipeEndsAtSigterm) {
  fs::path dir = e2e::MakeTempDir("/tmp/lxXXXXXX");
  e2e::Spit(dir / "WORDS.LST", "CAB\nCAT\n");
  ASSERT_EQ(e2e::RunProcess(LEXBASE_EXE, {"compile", "MAIN.DIC", "WORDS.LST"}, {}, dir).code, 0);
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = e2e::detail::Spawn(LEXBASE_EXE, {"lookup", "MAIN.DIC", "-"}, {}, dir, in[0], out[1], -1);
  ASSERT_GT(pid, 0);
  close(in[0]);
  close(out[1]);
  ASSERT_EQ(write(in[1], "cat\n", 4), 4);
  // The answer comes once the input has nothing more ready: lexbase waits.
  std::string answered;
  char buf[256];
  ssize_t n;
  while (answered.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0)
    answered.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(answered, "CAT: known\n");
  kill(pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 500 && ended == 0; ++i) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_NE(ended, 0) << "lexbase went on waiting for its input";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  close(in[1]);
  close(out[0]);
  fs::remove_all(dir);
}

// The engine's temporary files (LEXBASEA.000 ...) in a directory.
std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.size() == 12 && name.compare(0, 7, "LEXBASE") == 0 && name[8] == '.') found.push_back(name);
  }
  return found;
}

// lexbase sent SIGTERM at every step of a compile that replaces a
// dictionary: it ends with 255, and the dictionary is the old one, with the
// word list as it was, or (when the signal came after the last read, or
// while the new one was being put in place, which finishes first) the new
// one whole; no temporary file is ever left.
TEST(LexbaseProcess, CompileSentSigtermAtEveryStepLeavesNoTemporaryFile) {
  fs::path dir = e2e::MakeTempDir("/tmp/lxXXXXXX");
  e2e::Spit(dir / "OLD.LST", "CAB\nCAT\nDOG\n");
  e2e::Result r = e2e::RunProcess(LEXBASE_EXE, {"compile", "MAIN.DIC", "OLD.LST"}, {}, dir);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string old_dictionary = e2e::Slurp(dir / "MAIN.DIC");
  // Words enough that the new dictionary is written, and the list read, in
  // several pieces.
  std::string list;
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b)
      for (int n = 0; n < 40; ++n) list += std::string{a, b, char('A' + n % 26), char('A' + n / 26)} + "S\n";
  auto reset = [&] {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    e2e::Spit(dir / "MAIN.DIC", old_dictionary);
    e2e::Spit(dir / "WORDS.LST", list);
  };
  const std::vector<std::string> args = {"compile", "MAIN.DIC", "WORDS.LST"};
  const std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
  reset();
  e2e::SteppedResult whole = e2e::RunStepped(LEXBASE_EXE, args, env, dir, dir, {}, 0);
  ASSERT_TRUE(whole.started) << whole.problem;
  ASSERT_EQ(whole.code, 0) << whole.err;
  const std::string new_dictionary = e2e::Slurp(dir / "MAIN.DIC");
  ASSERT_NE(new_dictionary, old_dictionary);
  int writes = 0, replace_from = 0;
  for (std::size_t k = 0; k < whole.steps.size(); ++k) {
    if (whole.steps[k].compare(0, 6, "write ") == 0) ++writes;
    if (!replace_from && whole.steps[k] == "rename LEXBASEA.000") replace_from = static_cast<int>(k) + 1;
  }
  ASSERT_GE(writes, 3) << "the new dictionary was written in one piece";
  ASSERT_GT(replace_from, 0) << "the tracer never saw the new dictionary put in place";

  int ended_before = 0;
  for (int k = 1; k <= static_cast<int>(whole.steps.size()); ++k) {
    SCOPED_TRACE("SIGTERM at step " + std::to_string(k) + ": " + whole.steps[k - 1]);
    reset();
    e2e::SteppedResult run = e2e::RunStepped(LEXBASE_EXE, args, env, dir, dir, {}, k, 20, SIGTERM);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
    std::string dictionary = e2e::Slurp(dir / "MAIN.DIC");
    if (dictionary == old_dictionary) {
      ++ended_before;
      EXPECT_LT(k, replace_from) << "the replacement did not finish";
      EXPECT_TRUE(e2e::Slurp(dir / "WORDS.LST") == list) << "the word list changed";
    } else {
      EXPECT_TRUE(dictionary == new_dictionary) << "the dictionary is neither the old nor the new one";
      EXPECT_NE(k, 1) << "reads of the word list follow the first step";
    }
  }
  EXPECT_GE(ended_before, writes / 2) << "too few runs ended while the new dictionary was written";
  fs::remove_all(dir);
}


// The index of the first step that is `what`, after step `from`; -1 when
// there is none.
int StepIndex(const std::vector<std::string>& steps, const std::string& what, int from = -1) {
  for (int k = from + 1; k < static_cast<int>(steps.size()); ++k)
    if (steps[k] == what) return k;
  return -1;
}

std::string Joined(const std::vector<std::string>& steps) {
  std::string all;
  for (const std::string& s : steps) all += s + "\n";
  return all;
}

// A word list of many words, so that files are written in several pieces.
std::string LongList() {
  std::string list;
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b)
      for (int n = 0; n < 20; ++n) list += std::string{a, b, char('A' + n % 26), char('A' + n / 26)} + "S\n";
  return list;
}

// A compile and an add killed with SIGKILL at every step (what kill -9 or a
// crash leaves there), each followed by the same command again: the file
// being replaced always holds its old or its new contents (its name is
// never missing), the word list goes only once the new dictionary is in
// place, and the next run finds what was left, says so, and ends with the
// new file whole and no temporary file. The order of the steps is what a
// power cut needs: the new file is flushed before it replaces the old one,
// the directory is flushed after, and the list goes last.
TEST(LexbaseProcess, KilledAtEveryStepTheNextRunFinishes) {
  fs::path dir = e2e::MakeTempDir("/tmp/lxXXXXXX");
  const std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
  e2e::Spit(dir / "OLD.LST", "CAB\nCAT\nDOG\n");
  ASSERT_EQ(e2e::RunProcess(LEXBASE_EXE, {"compile", "MAIN.DIC", "OLD.LST"}, env, dir).code, 0);
  const std::string old_dictionary = e2e::Slurp(dir / "MAIN.DIC");
  const std::string list = LongList();
  struct Command {
    std::vector<std::string> args;
    const char* target;        // the file replaced
    std::string old_target;    // its contents before
    const char* spent;         // a file that goes once the new one is in place ("" none)
  } commands[] = {
      {{"compile", "MAIN.DIC", "WORDS.LST"}, "MAIN.DIC", old_dictionary, "WORDS.LST"},
      {{"add", "MAIN.DIC", "WORDS.LST", "emus"}, "WORDS.LST", list, ""},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.args[0]);
    auto reset = [&] {
      for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
      e2e::Spit(dir / "MAIN.DIC", old_dictionary);
      e2e::Spit(dir / "WORDS.LST", list);
    };
    reset();
    e2e::SteppedResult whole = e2e::RunStepped(LEXBASE_EXE, c.args, env, dir, dir, {}, 0);
    ASSERT_TRUE(whole.started) << whole.problem;
    ASSERT_EQ(whole.code, 0) << whole.err;
    const std::string new_target = e2e::Slurp(dir / c.target);
    ASSERT_NE(new_target, c.old_target);
    int flushed = StepIndex(whole.steps, "flush LEXBASEA.000");
    int replaced = StepIndex(whole.steps, "rename LEXBASEA.000");
    int named = StepIndex(whole.steps, "flush .", replaced);
    EXPECT_GE(flushed, 0) << Joined(whole.steps);
    EXPECT_LT(flushed, replaced) << Joined(whole.steps);
    EXPECT_GT(named, replaced) << "the new name is not flushed\n" << Joined(whole.steps);
    EXPECT_EQ(StepIndex(whole.steps, std::string("rename ") + c.target), -1) << "the old file was moved aside";
    if (*c.spent) {
      EXPECT_GT(StepIndex(whole.steps, std::string("delete ") + c.spent), named) << Joined(whole.steps);
    }

    for (int k = 1; k <= static_cast<int>(whole.steps.size()); ++k) {
      SCOPED_TRACE("killed at step " + std::to_string(k) + ": " + whole.steps[k - 1]);
      reset();
      e2e::SteppedResult killed = e2e::RunStepped(LEXBASE_EXE, c.args, env, dir, dir, {}, k);
      ASSERT_TRUE(killed.killed);
      std::string target = e2e::Slurp(dir / c.target);
      ASSERT_TRUE(fs::exists(dir / c.target)) << "the name is missing";
      ASSERT_TRUE(target == c.old_target || target == new_target) << "neither the old nor the new file";
      if (target == c.old_target) {
        EXPECT_TRUE(e2e::Slurp(dir / "WORDS.LST") == list);
      }
      std::vector<std::string> left = Temporaries(dir);

      e2e::Result next = e2e::RunProcess(LEXBASE_EXE, c.args, env, dir);
      std::string said;
      for (const std::string& name : left)
        said += "lexbase: removed " + name + ", an unfinished file of a run that did not end\n";
      if (c.args[0] == "add" && target == new_target) {
        EXPECT_EQ(next.code, 1);
        said += "lexbase: EMUS is already known\n";
      } else {
        EXPECT_EQ(next.code, 0);
      }
      EXPECT_EQ(next.err, said);
      EXPECT_TRUE(e2e::Slurp(dir / c.target) == new_target) << "the next run did not finish the work";
      if (*c.spent) {
        EXPECT_FALSE(fs::exists(dir / c.spent));
      }
      EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
    }
  }
  fs::remove_all(dir);
}

}  // namespace
