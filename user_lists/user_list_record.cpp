#include "user_list_record.h"

#include <algorithm>
#include <cstring>

namespace user_lists {

namespace {

std::string ReadField(const std::uint8_t* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return std::string(field, field + n);
}

void WriteField(std::uint8_t* field, std::size_t width, std::string_view text, std::size_t max) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), max));
}

}  // namespace

std::string UserListRecord::name() const {
  return ReadField(bytes_.data() + kNameOffset, kNameWidth - 1);
}

void UserListRecord::set_name(std::string_view name) {
  WriteField(bytes_.data() + kNameOffset, kNameWidth, name, kNameWidth - 1);
}

std::string UserListRecord::text() const {
  return ReadField(bytes_.data() + kTextOffset, kTextWidth);
}

void UserListRecord::set_text(std::string_view text) {
  WriteField(bytes_.data() + kTextOffset, kTextWidth, text, kTextWidth);
}

}  // namespace user_lists
