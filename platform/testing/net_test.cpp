/*
 * Keeps a lan.db store in a fresh directory for a test, and can have a child process sit on a
 * store's write lock. SetUp makes the directory before opening the store, because StorePath is
 * built from dir_, and then loads the description into it. StoreHolder and its child talk over two
 * pipes: one brings back whether the lock was taken, the other ends the child when Release closes
 * it.
 */
#include "testing/net_test.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "netware/setup.h"

namespace pctest {

StoreHolder::StoreHolder(const std::string& store_path) {
  int ready[2], release[2];
  if (pipe(ready) != 0) return;
  if (pipe(release) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // The child must drop its own copy of the write end, or the read loop below would never see
    // end of file.
    close(release[1]);
    sqlite3* db = nullptr;
    char held = 'n';
    if (sqlite3_open_v2(store_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      // Waits up to ten seconds for another writer to finish, and the constructor waits along with
      // it.
      sqlite3_busy_timeout(db, 10000);
      // IMMEDIATE takes the write lock at once; a plain BEGIN would put it off until the first
      // write.
      if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) held = 'y';
    }
    if (write(ready[1], &held, 1) != 1) _exit(1);
    char c;
    while (read(release[0], &c, 1) > 0) {
    }
    _exit(0);  // the lock goes with the process
  }
  close(ready[1]);
  close(release[0]);
  pid_ = pid;
  release_fd_ = release[1];
  char held = 'n';
  holding_ = pid > 0 && read(ready[0], &held, 1) == 1 && held == 'y';
  close(ready[0]);
}

void StoreHolder::Release() {
  // Closing comes before waitpid: the child leaves when its read returns 0, so the other order
  // would hang.
  if (release_fd_ >= 0) close(release_fd_);
  release_fd_ = -1;
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  pid_ = -1;
  holding_ = false;
}

void NetTest::SetUp() {
  std::string templ = "/tmp/" + prefix_ + "-XXXXXX";
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  dir_ = templ;
  std::string error;
  lan_ = netware::Lan::Open(StorePath(), true, &error);
  ASSERT_TRUE(lan_) << error;
  Load(Description());
}

void NetTest::Load(const std::string& description) {
  std::string text = description;
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, dir_);
    // Steps past the inserted path, so that an '@' within it is not replaced again.
    at += dir_.size();
  }
  std::string error;
  ASSERT_TRUE(netware::LoadDescription(*lan_, text, "lan", dir_, &error)) << error;
}

void NetTest::TearDown() {
  lan_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

TestMachine::Options NetTest::StationOptions(const std::string& name) const {
  TestMachine::Options options;
  options.env = {{"NETSIM", StorePath()}, {"NETSIM_STATION", name}};
  return options;
}

std::unique_ptr<TestMachine> NetTest::Station(const std::string& name) const {
  return std::make_unique<TestMachine>(StationOptions(name));
}

}  // namespace pctest
