// Reads what a child writes to a pipe or a pseudo-terminal, for tests that
// wait for a program to reach a point before they act on it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

namespace pctest {

// Reads from fd until the text has come, the stream ends or timeout_ms
// pass; what came.
inline std::string ReadUntil(int fd, const std::string& text, int timeout_ms) {
  std::string seen;
  for (int waited = 0; waited < timeout_ms && seen.find(text) == std::string::npos; waited += 10) {
    struct pollfd p {fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return seen;
}

}  // namespace pctest
