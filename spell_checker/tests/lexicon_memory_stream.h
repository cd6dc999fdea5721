// A byte stream over a vector, for driving the codec without files.
#pragma once

#include <cstring>
#include <vector>

#include "lexicon.h"

namespace lexicon::testing {

// One position serves both reading and writing, so a test must call SeekTo(0) to read back what it
// has written.
class MemoryStream final : public ByteStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> data) : data(std::move(data)) {}

  int GetByte() override {
    if (pos >= data.size()) {
      eof = true;
      return -1;
    }
    return data[pos++];
  }
  bool PutByte(uint8_t value) override { return Write(&value, 1); }
  std::size_t Read(void* buffer, std::size_t size) override {
    // After a seek beyond the data, take is 0; the test of pos keeps the unsigned subtraction from
    // wrapping.
    std::size_t take = pos < data.size() ? std::min(size, data.size() - pos) : 0;
    std::memcpy(buffer, data.data() + pos, take);
    pos += take;
    if (take < size) eof = true;
    return take;
  }
  bool Write(const void* bytes, std::size_t size) override {
    // Writing past the end fills the gap with zeros: two bytes written at position 6 of a 4-byte
    // vector make it 8 long.
    if (pos + size > data.size()) data.resize(pos + size);
    std::memcpy(data.data() + pos, bytes, size);
    pos += size;
    return true;
  }
  bool SeekTo(int64_t offset) override {
    eof = false;
    if (offset < 0) {
      pos = SIZE_MAX / 2;
      return false;
    }
    pos = static_cast<std::size_t>(offset);
    return true;
  }
  bool Eof() const override { return eof; }

  std::vector<uint8_t> data;
  std::size_t pos = 0;
  bool eof = false;
};

}  // namespace lexicon::testing
