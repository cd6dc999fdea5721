// A test fixture with a simulated network in a temporary directory: the
// store lan.db there, loaded from the description the test gives, and test
// machines at its stations, whose shells (shell.h) the tests call.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "netware/lan.h"
#include "netware/shell.h"
#include "testing/test_machine.h"

namespace pctest {

// A second process that holds a store's write lock: a write transaction
// begun and left open, as another program in the middle of a long write
// would. Made, it holds the lock; Release() or the destructor ends it.
class StoreHolder {
 public:
  explicit StoreHolder(const std::string& store_path);
  ~StoreHolder() { Release(); }
  StoreHolder(const StoreHolder&) = delete;
  StoreHolder& operator=(const StoreHolder&) = delete;
  // True once the other process holds the lock.
  bool holding() const { return holding_; }
  void Release();

 private:
  int pid_ = -1;
  int release_fd_ = -1;
  bool holding_ = false;
};

class NetTest : public ::testing::Test {
 protected:
  // The temporary directory is /tmp/<prefix>-XXXXXX.
  explicit NetTest(std::string prefix) : prefix_(std::move(prefix)) {}

  // The network's description; '@' stands for the temporary directory.
  virtual std::string Description() const = 0;

  // Makes the directory and the store; a fixture that adds to it returns
  // early on HasFatalFailure().
  void SetUp() override;
  // Closes the store and removes the directory.
  void TearDown() override;

  // Loads more description lines into the store, '@' standing for the
  // temporary directory as in Description().
  void Load(const std::string& description);
  // The store's host path, which NETSIM names.
  std::string StorePath() const { return dir_ + "/lan.db"; }

  // Machine options at the named station: NETSIM and NETSIM_STATION set.
  TestMachine::Options StationOptions(const std::string& name) const;
  std::unique_ptr<TestMachine> Station(const std::string& name) const;

  std::string dir_;
  std::unique_ptr<netware::Lan> lan_;

 private:
  std::string prefix_;
};

}  // namespace pctest
