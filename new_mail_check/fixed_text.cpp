#include "fixed_text.h"

namespace new_mail_check {

namespace {
constexpr std::size_t kScanLimit = 10000;
}

std::size_t TextLength(const char* text) {
  std::size_t n = 0;
  while (n < kScanLimit && text[n]) ++n;
  return n;
}

std::size_t CopyBounded(char* destination, std::size_t capacity, const char* source,
                        std::size_t max) {
  std::size_t length = TextLength(source);
  if (capacity == 0) return length;
  std::size_t n = length;
  if (n > max) n = max;
  if (n > capacity - 1) n = capacity - 1;
  for (std::size_t i = 0; i < n; ++i) destination[i] = source[i];
  destination[n] = 0;
  return length;
}

bool AppendBounded(char* destination, std::size_t capacity, const char* source, std::size_t max) {
  if (capacity == 0) return false;
  std::size_t have = 0;
  while (have < capacity - 1 && destination[have]) ++have;
  std::size_t limit = capacity - 1;
  if (limit > max) limit = max;
  std::size_t length = TextLength(source);
  std::size_t room = have < limit ? limit - have : 0;
  std::size_t n = length < room ? length : room;
  for (std::size_t i = 0; i < n; ++i) destination[have + i] = source[i];
  destination[have + n] = 0;
  return n == length;
}

void TrimAtBlank(char* text) {
  for (std::size_t i = 0; i < kScanLimit && text[i]; ++i) {
    if (text[i] == ' ') {
      text[i] = 0;
      return;
    }
  }
}

}  // namespace new_mail_check
