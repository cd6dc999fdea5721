#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "lexbase.h"

namespace {

// Standard input that is no terminal (a file or a pipe), read a block at a
// time: `lexbase lookup DICTIONARY -` takes a whole text through it.
class BlockInput : public dos::KeySource {
 public:
  int ReadChar() override {
    if (pos_ == len_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  bool CharReady() override {
    if (pos_ < len_) return true;
    struct pollfd p {0, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP));
  }

 private:
  bool Fill() {
    for (;;) {
      ssize_t n = ::read(0, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      pos_ = 0;
      len_ = n > 0 ? static_cast<std::size_t>(n) : 0;
      return len_ > 0;
    }
  }
  char buffer_[65536];
  std::size_t pos_ = 0, len_ = 0;
};

int LexbaseOnHost(Pc& pc, int argc, char** argv) {
  if (!isatty(0)) pc.dos.SetKeySource(std::make_shared<BlockInput>());
  return LexbaseMain(pc, argc, argv);
}

}  // namespace

int main(int argc, char** argv, char** envp) { return HostMain(LexbaseOnHost, "LEXBASE", argc, argv, envp); }
