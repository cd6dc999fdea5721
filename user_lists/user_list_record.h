// The 90-byte record of the user list files (USERLIST.DIR and the DIR and
// DI2 lists beside the MHS directory tables). A list file is a plain
// sequence of these records in sort order, with no header and no count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace user_lists {

class UserListRecord {
 public:
  static constexpr std::size_t kSize = 90;
  // name: NUL-terminated, the rest of the field zero.
  static constexpr std::size_t kNameOffset = 0;
  static constexpr std::size_t kNameWidth = 49;
  // text: NUL-terminated and zero-filled when shorter than the field; a
  // text of exactly 41 characters fills it with no NUL.
  static constexpr std::size_t kTextOffset = 49;
  static constexpr std::size_t kTextWidth = 41;

  UserListRecord() { bytes_.fill(0); }

  void Clear() { bytes_.fill(0); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return kSize; }

  // Up to the NUL; at most 48 characters.
  std::string name() const;
  // Cut to 48 characters; the rest of the field becomes zero.
  void set_name(std::string_view name);
  // Up to the NUL or the end of the field.
  std::string text() const;
  // Cut to 41 characters; the rest of the field becomes zero.
  void set_text(std::string_view text);

 private:
  std::array<std::uint8_t, kSize> bytes_;
};

}  // namespace user_lists
