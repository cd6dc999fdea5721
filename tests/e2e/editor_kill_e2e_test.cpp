// USERROLL and ALIASED killed with SIGKILL at every step of a run that
// saves, each time followed by a new run: the directory file's contents
// are never lost (the old bytes stay in it, or the complete new bytes are
// in the $$$ work file, or it holds the new bytes), and a run that finds
// the work files refuses to start without touching a file.
#include <gtest/gtest.h>

#include <cctype>

#include "directory_record.h"
#include "stepped_run.h"

namespace e2e {
namespace {

using mhs::DirectoryRecord;

std::string Bytes(const std::vector<DirectoryRecord>& records) {
  std::string s;
  for (const auto& r : records) s.append(reinterpret_cast<const char*>(r.data()), 128);
  return s;
}

DirectoryRecord Header() {
  DirectoryRecord r;
  r.data()[2] = 'H';  // not a field the editors write: copied verbatim
  return r;
}

// The DOS form of a host directory on drive C:, as the editors print it.
std::string DosPath(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  return s;
}

struct Editor {
  const char* program;  // USERROLL
  std::string exe;
  std::string old_book, new_book;
  std::vector<KeyStep> keys;  // from the first screen to the end of a save
};

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = MakeTempDir("/tmp/edkXXXXXX");
    tree_ = work_ / "tree";
    pub_ = tree_ / "MHS/MAIL/PUBLIC";
  }
  void TearDown() override { fs::remove_all(work_); }

  void Reset(const Editor& e) {
    fs::remove_all(tree_);
    fs::create_directories(tree_ / "MHS/MAIL/USERS");
    Spit(pub_ / "NETDIR.TAB", e.old_book);
  }
  std::vector<std::string> Env() const {
    return {"MV=" + tree_.string(), "TERM=xterm", "LANG=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"};
  }
  SteppedResult Start(const Editor& e, const std::vector<KeyStep>& keys, int kill_at) {
    return RunStepped(e.exe, {}, Env(), work_, tree_, keys, kill_at);
  }
  std::string Refusal(const Editor& e, bool work, bool tmp) const {
    std::string p = DosPath(pub_) + "\\" + e.program;
    std::string names = work && tmp ? "s " + p + ".$$$ and " + p + ".TMP"
                                    : " " + p + (work ? ".$$$" : ".TMP");
    return std::string(e.program) + " did not start: work file" + names + (work && tmp ? " were" : " was") +
           " left by a run that did not end.\n" + (work && tmp ? "They may" : "It may") +
           " hold the only complete copy of " + DosPath(pub_) +
           "\\NETDIR.TAB or of another directory file.\n"
           "Keep the copy that is needed, delete the work files and start " +
           e.program + " again.\n";
  }

  void KillAtEveryStep(const Editor& e) {
    const fs::path book = pub_ / "NETDIR.TAB";
    const fs::path work = pub_ / (std::string(e.program) + ".$$$");
    const fs::path tmp = pub_ / (std::string(e.program) + ".TMP");

    // The whole run, to learn its steps and the bytes it saves.
    Reset(e);
    SteppedResult whole = Start(e, e.keys, 0);
    ASSERT_TRUE(whole.started) << whole.problem;
    ASSERT_FALSE(whole.timed_out) << whole.screen;
    ASSERT_EQ(whole.code, 0) << whole.err;
    ASSERT_EQ(Slurp(book), e.new_book);
    ASSERT_FALSE(fs::exists(work) || fs::exists(tmp));
    bool cut = false;
    for (const auto& s : whole.steps) cut = cut || s == "truncate MHS/MAIL/PUBLIC/NETDIR.TAB";
    ASSERT_TRUE(cut) << "the tracer never saw the directory file cut";

    for (int k = 1; k <= static_cast<int>(whole.steps.size()); ++k) {
      SCOPED_TRACE("killed at step " + std::to_string(k) + ": " + whole.steps[k - 1]);
      Reset(e);
      SteppedResult killed = Start(e, e.keys, k);
      ASSERT_TRUE(killed.killed) << killed.err;
      ASSERT_EQ(killed.steps, std::vector<std::string>(whole.steps.begin(), whole.steps.begin() + k))
          << "the run took another path";

      std::string b = Slurp(book), w = Slurp(work), t = Slurp(tmp);
      bool has_work = fs::exists(work), has_tmp = fs::exists(tmp);
      EXPECT_TRUE(b == e.old_book || b == e.new_book || (has_work && w == e.new_book))
          << "neither the old nor the new contents are complete anywhere";
      if (!has_work && !has_tmp) {
        EXPECT_TRUE(b == e.old_book || b == e.new_book);
        continue;
      }
      // The next run refuses, names what it found, and changes nothing.
      SteppedResult next = Start(e, {}, 0);
      ASSERT_FALSE(next.timed_out) << next.screen;
      EXPECT_EQ(next.code, 255);
      EXPECT_EQ(next.err, Refusal(e, has_work, has_tmp));
      EXPECT_TRUE(next.steps.empty()) << next.steps.front();
      EXPECT_EQ(Slurp(book), b);
      EXPECT_EQ(fs::exists(work), has_work);
      EXPECT_EQ(fs::exists(tmp), has_tmp);
      EXPECT_EQ(Slurp(work), w);
      EXPECT_EQ(Slurp(tmp), t);
    }
  }

  fs::path work_, tree_, pub_;
};

TEST_F(KillTest, UserrollSavingNeverLosesTheDirectoryFile) {
  DirectoryRecord nick = DirectoryRecord::Nickname("N", "Comment", "X@HOST");
  Editor e{"USERROLL", USERROLL_EXE,
           Bytes({Header(), DirectoryRecord::User("A", "Alice", "PW"), nick}),
           Bytes({Header(), DirectoryRecord::User("A", "Alice", "PW"),
                  DirectoryRecord::User("NEW", "New One", "pw"), nick}),
           // Ins, the three fields (Enter in the last accepts), Esc; Y.
           {{"Ins=Add", "\x1b[2~new\rNew One\rpw\r\x1b"}, {"Changes?", "y"}}};
  KillAtEveryStep(e);
}

TEST_F(KillTest, AliasedSavingNeverLosesTheDirectoryFile) {
  DirectoryRecord user = DirectoryRecord::User("U", "User", "PW");
  DirectoryRecord other;
  other.set_type(mhs::kTypeOtherName);
  other.SetText(mhs::kName, "O");
  DirectoryRecord nick = DirectoryRecord::Nickname("N", "Comment", "X@HOST");
  Editor e{"ALIASED", ALIASED_EXE, Bytes({Header(), user, nick, other}),
           Bytes({Header(), user, DirectoryRecord::Nickname("BOSS", "The boss", "J@HOST"), nick,
                  other}),
           // Add a Nickname, its three fields (Enter in the last accepts), Esc; Y.
           {{"Esc=Exit", "\rboss\rJ@HOST\rThe boss\r\x1b"}, {"Changes?", "y"}}};
  KillAtEveryStep(e);
}

}  // namespace
}  // namespace e2e
