// Fixed-size NUL-terminated text buffers and the bounded string routines
// of the new-mail checker. Nothing here allocates; what does not fit a
// buffer is cut at its end and reported to the caller.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace new_mail_check {

// Length of a NUL-terminated string; the scan stops after 10000 bytes.
std::size_t TextLength(const char* text);

// Copies at most max characters of source into destination, which holds
// capacity bytes (its NUL included), and terminates it. Gives the length
// of the source (up to its NUL, at most 10000).
std::size_t CopyBounded(char* destination, std::size_t capacity, const char* source,
                        std::size_t max = 10000);

// Appends source so that the whole holds at most max characters and fits
// the capacity. False when part of source had to be left out.
bool AppendBounded(char* destination, std::size_t capacity, const char* source,
                   std::size_t max = 10000);

// Ends text at its first blank (20h only).
void TrimAtBlank(char* text);

// A buffer of N bytes holding a NUL-terminated text of at most N - 1
// characters.
template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t kCapacity = N - 1;

  const char* c_str() const { return bytes_.data(); }
  char* data() { return bytes_.data(); }
  std::size_t size() const { return TextLength(bytes_.data()); }
  bool empty() const { return bytes_[0] == 0; }
  char back() const {
    std::size_t n = size();
    return n ? bytes_[n - 1] : 0;
  }
  std::string_view view() const { return std::string_view(bytes_.data(), size()); }

  void Clear() { bytes_[0] = 0; }
  // False when the text was cut to fit.
  bool Set(const char* text, std::size_t max = 10000) {
    bytes_[0] = 0;
    return Append(text, max);
  }
  bool Append(const char* text, std::size_t max = 10000) {
    return AppendBounded(bytes_.data(), N, text, max);
  }
  void Cut(std::size_t length) {
    if (length < N) bytes_[length] = 0;
  }

 private:
  std::array<char, N> bytes_{};
};

}  // namespace new_mail_check
