// Standard output for a test machine that runs a step of the test once the
// program has written a text, and keeps everything written:
//
//   auto out = std::make_shared<pctest::OutputWatch>("Pass 2", [&] { ... });
//   m.dos().SetStdout(out);
//   m.Run(...);          // the step runs inside the program's Printf
//   EXPECT_EQ(out->out, "...");
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "dos/dos.h"

namespace pctest {

class OutputWatch : public dos::OutputSink {
 public:
  OutputWatch(std::string text, std::function<void()> step)
      : text_(std::move(text)), step_(std::move(step)) {}
  void Write(const char* data, std::size_t size) override {
    out.append(data, size);
    if (!done_ && out.find(text_) != std::string::npos) {
      done_ = true;
      step_();
    }
  }
  std::string out;

 private:
  std::string text_;
  std::function<void()> step_;
  bool done_ = false;
};

}  // namespace pctest
