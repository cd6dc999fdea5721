// A byte range of a file locked by a second host process, the way another
// station holds it, for as long as the object lives:
//
//   pctest::HeldLock lock(m, "C:\\MSG.TXT", 1026, 100);
//   ASSERT_TRUE(lock.held());
//   ... reads of the range through m fail with DOS error 33 ...
//
// The child process opens the file on the same disk (read access, deny
// none), locks the range and waits; the destructor ends it by its pid.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testing/test_machine.h"

namespace pctest {

class HeldLock {
 public:
  HeldLock(const TestMachine& m, const std::string& path, dos::u32 offset, dos::u32 length) {
    int ready[2], done[2];
    if (pipe(ready) != 0) return;
    if (pipe(done) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(done[1]);
      char ok = 'n';
      {
        TestMachine other(TestMachine::SameDisk(m));
        dos::u16 handle = 0;
        if (other.dos().Open(path.c_str(), dos::kOpenRead | dos::kShareDenyNone, &handle) == 0 &&
            other.dos().Lock(handle, offset, length) == 0)
          ok = 'y';
        if (write(ready[1], &ok, 1) != 1) _exit(2);
        char c;
        // Until the parent lets go (or goes).
        if (read(done[0], &c, 1) < 0) _exit(3);
        _exit(0);
      }
    }
    close(ready[1]);
    close(done[0]);
    done_ = done[1];
    char ok = 'n';
    held_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool held() const { return held_; }

  // Ends the child; its lock goes with it.
  void Release() {
    if (done_ >= 0) {
      // A child that is gone already must not end the test with SIGPIPE.
      auto saved = signal(SIGPIPE, SIG_IGN);
      char c = 'x';
      bool told = write(done_, &c, 1) == 1;
      static_cast<void>(told);
      signal(SIGPIPE, saved);
      close(done_);
      done_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    held_ = false;
  }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool held_ = false;
};

}  // namespace pctest
