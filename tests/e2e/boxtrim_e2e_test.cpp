// BOXTRIM as a process on the host, without a network: drive C: is the
// host's root, the mailboxes lie in a temporary directory.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "directory_record.h"
#include "mailbox_index.h"
#include "netware/lan.h"
#include "netware/setup.h"
#include "pc.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

using e2e::Result;
using e2e::Slurp;
using e2e::Spit;

// The date is fixed, so two calls with the same arguments give identical bytes and the tests can
// compare whole index files with the result.
std::string Record(const std::string& message, bool part_list = false) {
  mailbox_cleanup::MailboxIndexRecord r;
  r.set_month(6);
  r.set_day(15);
  r.set_message_name(message);
  if (part_list) r.set_part_list_flag(mailbox_cleanup::MailboxIndexRecord::kPartListMark);
  return std::string(r.bytes.data(), r.bytes.size());
}

// Whether the process has the host file open.
bool HasOpen(pid_t pid, const fs::path& file) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  // A process that has already ended has no such directory and counts as not having the file open.
  if (d == nullptr) return false;
  bool open = false;
  while (dirent* e = readdir(d)) {
    char target[4096];
    ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target);
    // readlink adds no terminator, so the length comes from n. The entries "." and ".." are not
    // links; they give -1 and are passed over.
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == file.string()) open = true;
  }
  closedir(d);
  return open;
}

// Each test gets a fresh directory tree whose MHS directory table lists one user, CLERK1, and the
// tree is removed afterwards. Tests add their mailbox files first and then start BOXTRIM through
// Run or StartProcess.
class BoxtrimProcess : public ::testing::Test {
 protected:
  BoxtrimProcess() {
    // A short, 8.3-clean directory name, so DOS paths reach it.
    root_ = e2e::MakeTempDir("/tmp/btXXXXXX");
    dos_root_ = "C:" + root_.string();
    // Only the slashes change; the letter case stays that of the host path, which matters where a
    // test compares printed paths.
    for (char& c : dos_root_) {
      if (c == '/') c = '\\';
    }
    std::string netdir;
    netdir.append(128, '\0');  // header
    mhs::DirectoryRecord user = mhs::DirectoryRecord::User("CLERK1", "Clerk One", "PW");
    netdir.append(reinterpret_cast<const char*>(user.data()), user.size());
    Spit(root_ / "MHS/MAIL/PUBLIC/NETDIR.TAB", netdir);
  }
  ~BoxtrimProcess() override { fs::remove_all(root_); }

  fs::path Box() const { return root_ / "MHS/MAIL/USERS/CLERK1/DVMBOX"; }

  Result Run(const std::vector<std::string>& env, const std::vector<std::string>& args = {}) {
    return e2e::RunProcess(BOXTRIM_EXE, args, env, root_);
  }

  fs::path root_;
  std::string dos_root_;  // C:\TMP\BTxxxxxx
};

// The banner is expected on the error stream, apart from the pass reports on standard output.
const char kBanner[] = "\nBOXTRIM v1.20\nDovrant! Mailbox Cleanup Utility\n\n";

TEST_F(BoxtrimProcess, CleansMhsAndPostmasterMailboxes) {
  // The four bytes behind the record are an incomplete second record, which the run is expected to
  // cut off.
  Spit(Box() / "MAIL.DAT", Record("MSG1") + "torn");
  for (const char* f : {"MSG1", "LOGIN", "NETX", "NOTE.TXT", "ORPHAN1", "ORPHAN2", "DELETED.DAT"}) {
    Spit(Box() / f, "x");
  }
  // Old files are orphans; one written just now stays.
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  // MSG1 is aged like the orphans but listed in MAIL.DAT, so its survival shows that the index
  // protects a file whatever its age.
  for (const char* f : {"ORPHAN1", "ORPHAN2", "MSG1"}) fs::last_write_time(Box() / f, old);
  // The opposite case: not listed in the index, but too new to be removed.
  Spit(Box() / "NEWMSG", "x");
  Spit(root_ / "POSTMAST/CLERK1/ORPHAN3", "x");
  fs::last_write_time(root_ / "POSTMAST/CLERK1/ORPHAN3", old);

  Result r = Run({"MV=" + dos_root_});
  EXPECT_EQ(r.code, 0);
  std::string root_upper = dos_root_;
  // BOXTRIM prints the path in upper case, while the temporary directory's name may hold small
  // letters.
  for (char& c : root_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(r.out,
            "\nPass 2 -- Processing MHS DVMBOX Directories\n"
            "Processing User CLERK1              2 files deleted.\n"
            "\nPass 3 -- Processing DVMBOX=" + root_upper + "\\POSTMAST\\ setting\n"
            "Processing User CLERK1              1 files deleted.\n");
  // The sorting lines appear twice because passes 2 and 3 each sort their users; the carriage
  // returns let the counter overwrite itself on a screen.
  EXPECT_EQ(r.err, std::string(kBanner) + "Sorting Users...\rSorting Users...1\r" +
                       "Sorting Users...\rSorting Users...1\r" + "\nProcess Complete!\n");
  for (const char* f : {"MSG1", "LOGIN", "NETX", "NOTE.TXT", "NEWMSG"}) {
    EXPECT_TRUE(fs::exists(Box() / f)) << f;
  }
  // Three files are gone although the report counts two. DELETED.DAT was not aged, so it goes
  // regardless of its time.
  for (const char* f : {"ORPHAN1", "ORPHAN2", "DELETED.DAT"}) EXPECT_FALSE(fs::exists(Box() / f)) << f;
  EXPECT_FALSE(fs::exists(root_ / "POSTMAST/CLERK1/ORPHAN3"));
  EXPECT_EQ(Slurp(Box() / "MAIL.DAT"), Record("MSG1"));
}

// Another process holds MAIL.DAT open for writing: BOXTRIM leaves the
// mailbox exactly as it was.
TEST_F(BoxtrimProcess, IndexHeldOpenByAnotherProcessLeavesMailboxUntouched) {
  // Kept for a byte comparison at the end: the torn tail must still be there when the mailbox was
  // skipped.
  std::string index = Record("MSG1") + "torn";
  Spit(Box() / "MAIL.DAT", index);
  Spit(Box() / "ORPHAN", "x");
  Spit(Box() / "DELETED.DAT", "x");
  // The test process plays the other station through its own DOS layer.
  auto pc = Pc::ForHost(nullptr, nullptr);
  dos::u16 handle = 0;
  std::string dat = dos_root_ + "\\MHS\\MAIL\\USERS\\CLERK1\\DVMBOX\\MAIL.DAT";
  // The handle stays open until BOXTRIM has ended. Even though it denies nothing to others,
  // BOXTRIM is expected to give way.
  ASSERT_EQ(pc->dos.Open(dat.c_str(), dos::kOpenReadWrite | dos::kShareDenyNone, &handle),
            dos::kOk);
  // DVMBOX=ALT points pass 3 at a directory that the test does not create, so the outcome for the
  // mailbox rests on pass 2 alone.
  Result r = Run({"MAIL=" + dos_root_ + "\\MHS\\MAIL", "DVMBOX=ALT"});
  pc->dos.Close(handle);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "\nPass 2 -- Processing MHS DVMBOX Directories\n"
            "Processing User CLERK1              Index file in use or unreadable, mailbox skipped.\n"
            "\nPass 3 -- Processing DVMBOX=ALT\\ setting\n"
            "Processing User CLERK1              OK!\n");
  EXPECT_EQ(Slurp(Box() / "MAIL.DAT"), index);
  EXPECT_TRUE(fs::exists(Box() / "ORPHAN"));
  // The first test shows this file removed even when new, so its presence here proves the skip.
  EXPECT_TRUE(fs::exists(Box() / "DELETED.DAT"));
}

// Another station completes a record of MAIL.DAT in place, at the same
// size, while BOXTRIM, which found the record unfinished, still reads the
// other index files: it is refused until BOXTRIM has cut the file and let
// go, so its record is not cut away.
TEST_F(BoxtrimProcess, RecordCompletedElsewhereWhileOtherIndexFilesAreReadIsKept) {
  // A full record of zero bytes: the file has room for two records, and completing the second one
  // leaves its size unchanged.
  const std::string unfinished(mailbox_cleanup::MailboxIndexRecord::kSize, '\0');
  Spit(Box() / "MAIL.DAT", Record("MSG1") + unfinished);
  // The flagged record names PARTS as a part list, which makes BOXTRIM open and read that file
  // too.
  Spit(Box() / "MAIL.LOG", Record("PARTS", true));
  // A long part list keeps BOXTRIM reading for a while.
  std::string parts;
  // Each entry is 5 + 21 = 26 bytes, so 40000 of them make 1,040,000 bytes.
  const std::string entry = std::string("PART1") + std::string(21, '\0');
  for (int i = 0; i < 40000; ++i) parts += entry;
  Spit(Box() / "PARTS", parts);
  for (const char* f : {"MSG1", "MSG2", "PART1"}) Spit(Box() / f, "x");

  // Started without waiting, with both output streams going to files, so that the test can act
  // while BOXTRIM runs and read the report later.
  pid_t pid = e2e::StartProcess(BOXTRIM_EXE, {}, {"MAIL=" + dos_root_ + "\\MHS\\MAIL", "DVMBOX=ALT"},
                                root_, root_ / "out", root_ / "err");
  ASSERT_GT(pid, 0);
  // Stopped while the part list is open: MAIL.DAT has been read, not cut.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool caught = false;
  // Polls without a pause, because the part list may be open only briefly; the deadline ends the
  // loop if it is never seen.
  while (!caught && std::chrono::steady_clock::now() < until) {
    if (!HasOpen(pid, Box() / "PARTS")) continue;
    kill(pid, SIGSTOP);
    int status = 0;
    // The stop signal does not act at once. waitpid returns when the process has really stopped,
    // and only then is it certain whether PARTS is still open; if not, the process runs on and the
    // search is repeated.
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    caught = HasOpen(pid, Box() / "PARTS");
    if (!caught) kill(pid, SIGCONT);
  }
  ASSERT_TRUE(caught) << "BOXTRIM was never seen reading the part list";

  // The other station, as the mail program would: open, complete the
  // record in place, close.
  auto pc = Pc::ForHost(nullptr, nullptr);
  std::string dat = dos_root_ + "\\MHS\\MAIL\\USERS\\CLERK1\\DVMBOX\\MAIL.DAT";
  // Returns the DOS error of the open or of the write, so a refusal at either step counts as not
  // completed.
  auto complete = [&] {
    dos::u16 handle = 0;
    dos::u16 e = pc->dos.Open(dat.c_str(), dos::kOpenReadWrite | dos::kShareDenyNone, &handle);
    if (e != dos::kOk) return e;
    dos::u32 at = 0;
    dos::u16 written = 0;
    std::string record = Record("MSG2");
    // One record's length from the start is where the second record begins, so the write replaces
    // the zero bytes.
    pc->dos.Seek(handle, static_cast<std::int32_t>(record.size()), dos::kSeekSet, &at);
    e = pc->dos.Write(handle, record.data(), static_cast<dos::u16>(record.size()), &written);
    pc->dos.Close(handle);
    return e;
  };
  bool completed_early = complete() == dos::kOk;
  // An expectation, not an assertion: after a failure the test must go on to wake the stopped
  // process.
  EXPECT_FALSE(completed_early) << "another station could write MAIL.DAT between its read and its cut";

  // Has to precede the wait, which without WUNTRACED would block for as long as the process is
  // stopped.
  kill(pid, SIGCONT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Slurp(root_ / "out"),
            "\nPass 2 -- Processing MHS DVMBOX Directories\n"
            "Processing User CLERK1              OK!\n"
            "\nPass 3 -- Processing DVMBOX=ALT\\ setting\n"
            "Processing User CLERK1              OK!\n");
  // Once BOXTRIM has ended, the other station gets in.
  if (!completed_early) {
    // The unfinished record has been cut off by now, so the same offset is the end of the file and
    // the write appends.
    EXPECT_EQ(complete(), dos::kOk);
  }
  std::string index = Slurp(Box() / "MAIL.DAT");
  EXPECT_EQ(index.size(), 2 * mailbox_cleanup::MailboxIndexRecord::kSize);
  // Comparing inside EXPECT_TRUE keeps the binary records out of a failure message.
  EXPECT_TRUE(index == Record("MSG1") + Record("MSG2"));
}

// With neither MV nor MAIL given, the run ends in pass 2: the error stream holds just the banner,
// without sorting lines or the closing message.
TEST_F(BoxtrimProcess, WithoutMhsEndsWith255) {
  Result r = Run({});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out,
            "\nPass 2 -- Processing MHS DVMBOX Directories\n"
            "Cannot Locate MHS, Please set MV environmental variable.\n");
  EXPECT_EQ(r.err, kBanner);
}

// On the simulated network: pass 1 on the server named on the command
// line, and the station's preferred connection as it was afterwards.
TEST_F(BoxtrimProcess, NetWareRunOnNamedServer) {
  std::string store = (root_ / "lan.db").string();
  std::string error;
  {
    // The inner block closes the network store before BOXTRIM opens the same file.
    auto lan = netware::Lan::Open(store, true, &error);
    ASSERT_TRUE(lan) << error;
    // Volume SYS of FS2 is the test's root directory, so MV=F: leads to the MHS tree made by the
    // fixture. The station prefers FS1, while the command line names FS2, so the run has to work
    // on a server other than the preferred one.
    std::string text =
        "server FS1\n  volume SYS " + root_.string() + "/fs1\n  user ADMIN id 300\n"
        "  equals ADMIN SUPERVISOR\n"
        "server FS2\n  volume SYS " + root_.string() + "\n  user ADMIN id 300\n"
        "  equals ADMIN SUPERVISOR\n  user CLERK1 id 1A2F0\n"
        "station WS1\n  login FS1 ADMIN\n  login FS2 ADMIN\n  drive F: FS2/SYS:\n"
        "  preferred FS1\n";
    ASSERT_TRUE(netware::LoadDescription(*lan, text, "lan", root_.string(), &error)) << error;
  }
  fs::create_directories(root_ / "fs1");
  // The mail directory is named after CLERK1's id in hexadecimal, 1A2F0.
  Spit(root_ / "MAIL/1A2F0/ORPHAN", "x");
  Spit(root_ / "MAIL/1A2F0/LOGIN", "x");
  Spit(Box() / "ORPHAN", "x");
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  // LOGIN in the same directory is left new; the two ORPHAN files are aged to become due for
  // removal.
  fs::last_write_time(root_ / "MAIL/1A2F0/ORPHAN", old);
  fs::last_write_time(Box() / "ORPHAN", old);

  Result r = Run({"NETSIM=" + store, "NETSIM_STATION=WS1", "MV=F:"}, {"FS2"});
  EXPECT_EQ(r.code, 0);
  // GUEST and SUPERVISOR are reported though the description does not list them as users, which
  // makes four users in pass 1 against one in pass 2.
  EXPECT_EQ(r.out,
            "Pass 1 -- Processing NetWare Mail Directories\n"
            "Processing User ADMIN               OK!\n"
            "Processing User CLERK1              1 files deleted.\n"
            "Processing User GUEST               OK!\n"
            "Processing User SUPERVISOR          OK!\n"
            "\nPass 2 -- Processing MHS DVMBOX Directories\n"
            "Processing User CLERK1              1 files deleted.\n");
  EXPECT_EQ(r.err, std::string(kBanner) +
                       "Sorting Users...\rSorting Users...1\rSorting Users...2\r"
                       "Sorting Users...3\rSorting Users...4\r"
                       "Sorting Users...\rSorting Users...1\r\nProcess Complete!\n");
  EXPECT_FALSE(fs::exists(root_ / "MAIL/1A2F0/ORPHAN"));
  EXPECT_TRUE(fs::exists(root_ / "MAIL/1A2F0/LOGIN"));
  EXPECT_FALSE(fs::exists(Box() / "ORPHAN"));
  auto lan = netware::Lan::Open(store, false, &error);
  ASSERT_TRUE(lan) << error;
  // A preference still pointing at FS2 after the run would show up here.
  EXPECT_EQ(lan->Station("WS1").preferred, 1);
  // The file must belong to the user whose id names the directory.
  EXPECT_EQ(lan->GetExtras("FS2", netware::VolumePath{"SYS", {"MAIL", "1A2F0", "LOGIN"}}).owner,
            0x1A2F0u);
}

}  // namespace
