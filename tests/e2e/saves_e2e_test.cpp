// The last steps of the programs' saves, traced call by call. A power cut
// keeps what was flushed; so wherever a step cuts or removes the only other
// whole copy of something, the copy that survives must have been flushed
// before it (its data, and its directory where its name is new). The steps
// are checked in that order; the saves that replace a file by name are
// killed at every step and the next run looked at; and calls are made to
// fail where a program must notice it.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "directory_record.h"
#include "mailbox_index.h"
#include "stepped_run.h"

namespace e2e {
namespace {

// The index of the first step that is `what` after step `from`, or of the
// last one when last is set; -1 when there is none.
int Step(const std::vector<std::string>& steps, const std::string& what, int from = -1) {
  for (int k = from + 1; k < static_cast<int>(steps.size()); ++k)
    if (steps[k] == what) return k;
  return -1;
}
int LastStep(const std::vector<std::string>& steps, const std::string& what) {
  for (int k = static_cast<int>(steps.size()) - 1; k >= 0; --k)
    if (steps[k] == what) return k;
  return -1;
}

// Whether step `first` was taken (it is not -1) and came before `then`.
bool Before(int first, int then) { return first >= 0 && first < then; }

std::string Listed(const std::vector<std::string>& steps) {
  std::string all;
  for (std::size_t k = 0; k < steps.size(); ++k) all += std::to_string(k) + " " + steps[k] + "\n";
  return all;
}

// The DOS form of a host directory on drive C:.
std::string DosPath(const fs::path& p) {
  std::string s = "C:" + p.string();
  for (char& c : s) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const std::vector<std::string> kTerminal = {"TERM=xterm", "LANG=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"};

// ---------------------------------------------------------------- WORDSCAN

class WordscanSaves : public ::testing::Test {
 protected:
  WordscanSaves() {
    work_ = MakeTempDir("/tmp/wsXXXXXX");
    dir_ = work_ / "msg";
  }
  ~WordscanSaves() override { fs::remove_all(work_); }
  SteppedResult Edit(const std::vector<KeyStep>& keys, int kill_at = 0, StepFault fault = {}) {
    return RunStepped(WORDSCAN_EXE, {"-M", dir_.string()}, kTerminal, work_, dir_, keys, kill_at, 20, SIGKILL,
                      fault);
  }
  // The personal dictionary as WORDSCAN names it: the directory given, in
  // DOS form.
  std::string Usr() const { return Backslashed(dir_) + "\\WORDSCAN.USR"; }
  std::string Work() const { return Backslashed(dir_) + "\\WORDSCAN.$$$"; }
  static std::string Backslashed(const fs::path& p) {
    std::string s = p.string();
    for (char& c : s) c = c == '/' ? '\\' : c;
    return s;
  }
  std::string PutBack() const {
    return "WORDSCAN: the personal dictionary " + Usr() + " was missing; the copy its last save left in " +
           Work() + " is now in its place.\n";
  }
  std::string Removed() const {
    return "WORDSCAN: removed " + Work() + ", an unfinished copy of the personal dictionary " + Usr() +
           ", which is whole.\n";
  }

  fs::path work_, dir_;
};

const std::string kOldWords = "APPLE\nPEAR\n";
const std::string kNewWords = "APPLE\nKIWI\nPEAR\n";
// Ins, the word, Enter; Esc leaves the list; Y saves.
const std::vector<KeyStep> kAddKiwi = {
    {"Del=Delete", "\x1b[2~"}, {"Add Word", "kiwi\r"}, {"Del=Delete", "\x1b"}, {"Save Changes?", "y"}};
// Esc at once: nothing changed, nothing saved.
const std::vector<KeyStep> kLeave = {{"Del=Delete", "\x1b"}};

// The -M save flushes the new list and its work file's name before the
// old list is deleted, and the rename after it. Killed at every step, it
// leaves the old list, or the new one whole (in the work file while the
// list's name is missing); the next start puts the work file in place or
// removes it, and says so.
TEST_F(WordscanSaves, PersonalDictionaryKilledAtEveryStep) {
  const fs::path usr = dir_ / "WORDSCAN.USR", work = dir_ / "WORDSCAN.$$$";
  auto reset = [&] {
    fs::remove_all(dir_);
    Spit(usr, kOldWords);
  };
  reset();
  SteppedResult whole = Edit(kAddKiwi);
  ASSERT_TRUE(whole.started) << whole.problem;
  ASSERT_FALSE(whole.timed_out) << whole.screen;
  ASSERT_EQ(whole.code, 0) << whole.err;
  ASSERT_EQ(Slurp(usr), kNewWords);
  ASSERT_FALSE(fs::exists(work));
  const auto& s = whole.steps;
  int made = Step(s, "link WORDSCAN.$$$"), deleted = Step(s, "delete WORDSCAN.USR"),
      renamed = Step(s, "rename WORDSCAN.$$$");
  ASSERT_GE(made, 0) << Listed(s);
  EXPECT_TRUE(Before(made, Step(s, "flush WORDSCAN.$$$"))) << Listed(s);
  EXPECT_TRUE(Before(Step(s, "flush WORDSCAN.$$$"), deleted)) << "the new list is not on disk first\n" << Listed(s);
  EXPECT_TRUE(Before(Step(s, "flush .", made), deleted)) << "the work file's name is not on disk first\n" << Listed(s);
  EXPECT_TRUE(Before(deleted, renamed)) << Listed(s);
  EXPECT_GT(Step(s, "flush .", renamed), renamed) << "the rename is not flushed\n" << Listed(s);

  for (int k = 1; k <= static_cast<int>(s.size()); ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k) + ": " + s[k - 1]);
    reset();
    SteppedResult killed = Edit(kAddKiwi, k);
    ASSERT_TRUE(killed.killed) << killed.err;
    bool has_usr = fs::exists(usr), has_work = fs::exists(work);
    std::string words = Slurp(usr);
    EXPECT_TRUE((has_usr && (words == kOldWords || words == kNewWords)) ||
                (!has_usr && Slurp(work) == kNewWords))
        << "no whole list is left";
    SteppedResult next = Edit(kLeave);
    ASSERT_FALSE(next.timed_out) << next.screen;
    EXPECT_EQ(next.code, 0);
    EXPECT_EQ(next.err, !has_work ? "" : has_usr ? Removed() : PutBack());
    EXPECT_EQ(Slurp(usr), has_usr ? words : kNewWords);
    EXPECT_FALSE(fs::exists(work));
  }
}

// A rename that fails (the disk answers EIO) after the old list went: the
// save says it could not create the list, the whole new list stays in the
// work file, and the next start puts it in place.
TEST_F(WordscanSaves, PersonalDictionaryRenameThatFails) {
  if (!kCanFailSteps) GTEST_SKIP() << "the tracer cannot make a call fail on this architecture";
  const fs::path usr = dir_ / "WORDSCAN.USR", work = dir_ / "WORDSCAN.$$$";
  Spit(usr, kOldWords);
  SteppedResult whole = Edit(kAddKiwi);
  ASSERT_EQ(whole.code, 0) << whole.err;
  int renamed = Step(whole.steps, "rename WORDSCAN.$$$");
  ASSERT_GE(renamed, 0) << Listed(whole.steps);

  Spit(usr, kOldWords);
  std::vector<KeyStep> keys = kAddKiwi;
  keys.push_back({"Press any key", "\r"});
  SteppedResult failed = Edit(keys, 0, StepFault{renamed + 1, EIO});
  ASSERT_FALSE(failed.timed_out) << failed.screen;
  EXPECT_EQ(failed.code, 0);
  EXPECT_NE(failed.screen.find("Error creating"), std::string::npos);
  EXPECT_FALSE(fs::exists(usr));
  EXPECT_EQ(Slurp(work), kNewWords);

  SteppedResult next = Edit(kLeave);
  EXPECT_EQ(next.code, 0);
  EXPECT_EQ(next.err, PutBack());
  EXPECT_EQ(Slurp(usr), kNewWords);
  EXPECT_FALSE(fs::exists(work));
}

// The check's rewrite: the safety copy and its name are on disk before the
// message is cut, and the corrected message before the safety copy goes.
TEST_F(WordscanSaves, CheckFlushesEachCopyBeforeTheOtherGoes) {
  fs::create_directories(dir_);
  Spit(dir_ / "MSG.TXT", "See you tomorow at noon.\r\n");
  Spit(dir_ / "WORDSCAN.USR", "");
  SteppedResult r = RunStepped(WORDSCAN_EXE, {(dir_ / "MSG.TXT").string(), dir_.string()}, kTerminal, work_,
                               dir_, {{"Possible Words", "\x1bOB\r"}, {"Save Changes?", "y"}}, 0);
  ASSERT_TRUE(r.started) << r.problem;
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(Slurp(dir_ / "MSG.TXT"), "See you tomorrow at noon.\r\n");
  const auto& s = r.steps;
  int safety = Step(s, "link MSG.TMP"), cut = Step(s, "truncate MSG.TXT", safety);
  ASSERT_GE(safety, 0) << Listed(s);
  ASSERT_GT(cut, safety) << Listed(s);
  EXPECT_TRUE(Before(Step(s, "flush MSG.TMP", safety), cut)) << "the safety copy is not on disk first\n" << Listed(s);
  EXPECT_TRUE(Before(Step(s, "flush .", safety), cut)) << "the safety copy's name is not on disk first\n" << Listed(s);
  int written = LastStep(s, "write MSG.TXT"), gone = Step(s, "delete MSG.TMP", cut);
  EXPECT_GT(Step(s, "flush MSG.TXT", written), written) << Listed(s);
  EXPECT_TRUE(Before(Step(s, "flush MSG.TXT", written), gone)) << "the new message is not on disk first\n" << Listed(s);
}

// ---------------------------------------------------------------- USERROLL

// The editors' work file is made at start-up: its name, like its contents,
// is on disk before the directory file is cut; the directory file is on
// disk before the work file goes.
TEST(EditorSave, WorkFileAndItsNameAreOnDiskBeforeTheCut) {
  fs::path work = MakeTempDir("/tmp/esXXXXXX");
  fs::path tree = work / "tree";
  fs::create_directories(tree / "MHS/MAIL/USERS");
  std::string book(128, '\0');
  mhs::DirectoryRecord user = mhs::DirectoryRecord::User("A", "Alice", "PW");
  book.append(reinterpret_cast<const char*>(user.data()), 128);
  Spit(tree / "MHS/MAIL/PUBLIC/NETDIR.TAB", book);
  std::vector<std::string> env = kTerminal;
  env.push_back("MV=" + tree.string());
  SteppedResult r = RunStepped(USERROLL_EXE, {}, env, work, tree,
                               {{"Ins=Add", "\x1b[2~new\rNew One\rpw\r\x1b"}, {"Changes?", "y"}}, 0);
  ASSERT_TRUE(r.started) << r.problem;
  ASSERT_EQ(r.code, 0) << r.err;
  const auto& s = r.steps;
  const std::string pub = "MHS/MAIL/PUBLIC";
  int made = Step(s, "link " + pub + "/USERROLL.$$$"), cut = Step(s, "truncate " + pub + "/NETDIR.TAB");
  ASSERT_GE(made, 0) << Listed(s);
  ASSERT_GT(cut, made) << Listed(s);
  EXPECT_TRUE(Before(Step(s, "flush " + pub + "/USERROLL.$$$"), cut)) << Listed(s);
  EXPECT_TRUE(Before(Step(s, "flush " + pub, made), cut)) << "the work file's name is not on disk first\n" << Listed(s);
  EXPECT_TRUE(Before(Step(s, "flush " + pub + "/NETDIR.TAB", cut), Step(s, "delete " + pub + "/USERROLL.$$$", cut)))
      << Listed(s);
  fs::remove_all(work);
}

// ---------------------------------------------------------------- LOCALPO and ROSTMAKE

// What LOCALPO and ROSTMAKE write is on disk when they say they are done:
// each file is flushed after its last write, and the directory of a file
// they made.
TEST(SetupAndListFiles, AreOnDiskByTheEnd) {
  fs::path root = MakeTempDir("/tmp/slXXXXXX");
  const std::string pub = "MHS/MAIL/PUBLIC";
  std::vector<std::string> env = kTerminal;
  env.push_back("MV=" + DosPath(root) + "\\");
  SteppedResult localpo = RunStepped(LOCALPO_EXE, {}, env, root, root, {{"Host Name ===>", "HUB1\r"}}, 0);
  ASSERT_TRUE(localpo.started) << localpo.problem;
  ASSERT_EQ(localpo.code, 0) << localpo.screen;
  ASSERT_EQ(Slurp(root / pub / "NETDIR.TAB").substr(2, 5), std::string("HUB1\0", 5));
  const auto& s = localpo.steps;
  int written = LastStep(s, "write " + pub + "/NETDIR.TAB");
  ASSERT_GE(written, 0) << Listed(s);
  EXPECT_GT(Step(s, "flush " + pub + "/NETDIR.TAB", written), written) << Listed(s);
  EXPECT_GT(Step(s, "flush " + pub, written), written) << "the new file's name is not flushed\n" << Listed(s);

  // A table of 501 users: both lists are written, NETDIR.DI2 over an old one.
  std::string table(128, '\0');
  for (int i = 0; i < 501; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "U%03d", i);
    mhs::DirectoryRecord u = mhs::DirectoryRecord::User(name, "Tam Pilk", "PW");
    table.append(reinterpret_cast<const char*>(u.data()), 128);
  }
  Spit(root / pub / "NETDIR.TAB", table);
  Spit(root / pub / "NETDIR.DI2", std::string(600 * 90, 'Z'));
  SteppedResult rostmake = RunStepped(ROSTMAKE_EXE, {}, env, root, root, {}, 0);
  ASSERT_EQ(rostmake.code, 0) << rostmake.err;
  ASSERT_EQ(fs::file_size(root / pub / "NETDIR.DI2"), 501u * 90);
  const auto& t = rostmake.steps;
  for (const char* list : {"NETDIR.DIR", "NETDIR.DI2"}) {
    SCOPED_TRACE(list);
    int cut = LastStep(t, "truncate " + pub + "/" + list);
    ASSERT_GE(cut, 0) << Listed(t);
    EXPECT_GT(Step(t, "flush " + pub + "/" + list, cut), cut) << Listed(t);
  }
  EXPECT_GT(Step(t, "flush " + pub, Step(t, "link " + pub + "/NETDIR.DIR")), 0)
      << "the new list's name is not flushed\n" << Listed(t);
  fs::remove_all(root);
}

// ---------------------------------------------------------------- BOXTRIM

std::string IndexRecord(const std::string& message) {
  mailbox_cleanup::MailboxIndexRecord r;
  r.set_month(6);
  r.set_day(15);
  r.set_message_name(message);
  return std::string(r.bytes.data(), r.bytes.size());
}

// The cut of an index file's damaged tail fails (the disk answers EIO on
// the zero-length write): the mailbox is reported as one whose index file
// cannot be used and is left as it is, for the records behind the cut may
// name files; the run goes on and ends as ever.
TEST(BoxtrimCut, ThatFailsSkipsTheMailbox) {
  if (!kCanFailSteps) GTEST_SKIP() << "the tracer cannot make a call fail on this architecture";
  fs::path root = MakeTempDir("/tmp/bcXXXXXX");
  std::string netdir(128, '\0');
  mhs::DirectoryRecord user = mhs::DirectoryRecord::User("CLERK1", "Clerk One", "PW");
  netdir.append(reinterpret_cast<const char*>(user.data()), 128);
  Spit(root / "MHS/MAIL/PUBLIC/NETDIR.TAB", netdir);
  const fs::path box = root / "MHS/MAIL/USERS/CLERK1/DVMBOX";
  const std::string index = IndexRecord("MSG1") + std::string(500, '\x55');
  auto reset = [&] {
    fs::remove_all(box);
    Spit(box / "MAIL.DAT", index);
    Spit(box / "MSG1", "referenced");
    Spit(box / "OLD1", "named by no record");
    Spit(box / "DELETED.DAT", "");
    // Written days ago: a file of today is never deleted.
    timeval old[2] = {{time(nullptr) - 3 * 86400, 0}, {time(nullptr) - 3 * 86400, 0}};
    for (const char* name : {"MSG1", "OLD1"}) utimes((box / name).c_str(), old);
  };
  const std::vector<std::string> env = {"MV=" + root.string(), "ASAN_OPTIONS=detect_leaks=0"};
  const std::string skipped = "Processing User CLERK1              Index file in use or unreadable, mailbox skipped.";

  reset();
  SteppedResult whole = RunStepped(BOXTRIM_EXE, {}, env, root, root, {}, 0);
  ASSERT_TRUE(whole.started) << whole.problem;
  ASSERT_EQ(whole.code, 0) << whole.screen;
  ASSERT_EQ(fs::file_size(box / "MAIL.DAT"), 1096u) << "the tail was not cut";
  ASSERT_FALSE(fs::exists(box / "OLD1"));
  int cut = Step(whole.steps, "truncate MHS/MAIL/USERS/CLERK1/DVMBOX/MAIL.DAT");
  ASSERT_GE(cut, 0) << Listed(whole.steps);

  reset();
  SteppedResult failed = RunStepped(BOXTRIM_EXE, {}, env, root, root, {}, 0, 20, SIGKILL, StepFault{cut + 1, EIO});
  ASSERT_FALSE(failed.timed_out);
  EXPECT_EQ(failed.code, 0);
  EXPECT_NE(failed.screen.find(skipped), std::string::npos) << failed.screen;
  EXPECT_EQ(failed.screen.find("files deleted"), std::string::npos) << failed.screen;
  EXPECT_TRUE(Slurp(box / "MAIL.DAT") == index);
  EXPECT_TRUE(fs::exists(box / "OLD1"));
  EXPECT_TRUE(fs::exists(box / "MSG1"));
  EXPECT_TRUE(fs::exists(box / "DELETED.DAT"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace e2e
