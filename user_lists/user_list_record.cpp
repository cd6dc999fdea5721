/*
 * Getters copy fixed slices of the record's bytes into new strings, and setters overwrite those
 * slices in place.
 */
#include "user_list_record.h"

#include "dos/fields.h"

namespace user_lists {

std::string UserListRecord::name() const {
  return std::string(dos::FieldText(bytes_.data() + kNameOffset, kNameWidth - 1));
}

void UserListRecord::set_name(std::string_view name) {
  dos::PutField(bytes_.data() + kNameOffset, kNameWidth, name);
}

std::string UserListRecord::text() const {
  // Full width, unlike the name: a 41-character text has no NUL, so reading 40 would drop its last
  // character.
  return std::string(dos::FieldText(bytes_.data() + kTextOffset, kTextWidth));
}

void UserListRecord::set_text(std::string_view text) {
  dos::PutFilledField(bytes_.data() + kTextOffset, kTextWidth, text);
}

}  // namespace user_lists
