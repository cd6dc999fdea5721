// A FUSE view of a host directory, for tests of what the layer keeps of
// directories on file systems whose kernel does not see every change:
//
//   pctest::FuseView view(dir + "/lower", dir + "/view");
//   if (!view.Mounted()) GTEST_SKIP() << view.Why();
//   ... the layer works through dir/view; the test changes dir/lower
//   ... "beneath" the mount, as another host changes a network share ...
//
// bindfs shows the lower directory at the mount point with the kernel's
// attribute and name caches off, so that every look-up through the view
// reaches the lower directory as it is. The kernel reports to a watch on
// the view only the changes made through the view itself. The destructor
// unmounts.
#pragma once

#include <string>

namespace pctest {

class FuseView {
 public:
  // Makes both directories when missing and mounts.
  FuseView(const std::string& lower, const std::string& mount);
  ~FuseView();
  FuseView(const FuseView&) = delete;
  FuseView& operator=(const FuseView&) = delete;

  bool Mounted() const { return mounted_; }
  // Why there is no view (one line), when there is none.
  const std::string& Why() const { return why_; }
  const std::string& Lower() const { return lower_; }
  const std::string& Mount() const { return mount_; }

 private:
  std::string lower_, mount_, why_;
  bool mounted_ = false;
};

// Copies a file keeping the source's times, as cp -p does; false when it
// cannot.
bool CopyKeepingTimes(const std::string& from, const std::string& to);

}  // namespace pctest
