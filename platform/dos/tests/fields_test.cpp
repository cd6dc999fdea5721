// Fixed fields: texts cut and zero-filled to their width, numbers in both
// byte orders, bytes from 80h up included.
#include "dos/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Bytes(const unsigned char* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(Fields, TextsAreCutToTheirWidthAndZeroFilled) {
  struct Case {
    const char* text;
    bool filled;        // PutFilledField: the text may fill the field
    const char* bytes;  // the 5 bytes of the field after the put
    bool fits;
  };
  const Case cases[] = {
      {"", false, "\0\0\0\0\0", true},
      {"AB", false, "AB\0\0\0", true},
      {"ABCD", false, "ABCD\0", true},
      {"ABCDE", false, "ABCD\0", false},  // the NUL keeps its place
      {"ABCDE", true, "ABCDE", true},     // a text that fills its field has none
      {"ABCDEF", true, "ABCDE", false},
      {"A\xe4", true, "A\xe4\0\0\0", true},
  };
  for (const Case& c : cases) {
    unsigned char field[6];
    std::memset(field, 'x', sizeof field);
    std::string_view text = c.text;
    bool fits = c.filled ? dos::PutFilledField(field, 5, text) : dos::PutField(field, 5, text);
    EXPECT_EQ(fits, c.fits) << c.text;
    EXPECT_EQ(Bytes(field, 5), std::string(c.bytes, 5)) << c.text;
    EXPECT_EQ(field[5], 'x') << c.text;  // nothing beyond the field
    // A reader takes the text up to the NUL or the field's end.
    std::string expected(c.bytes, 5);
    expected = expected.substr(0, expected.find('\0'));
    EXPECT_EQ(dos::FieldText(field, 5), expected) << c.text;
  }
}

TEST(Fields, NumbersInBothByteOrders) {
  unsigned char b[4];
  dos::PutBE32(b, 0x80FF0102u);
  EXPECT_EQ(Bytes(b, 4), "\x80\xff\x01\x02");
  EXPECT_EQ(dos::GetBE32(b), 0x80FF0102u);
  EXPECT_EQ(dos::GetBE16(b), 0x80FFu);
  EXPECT_EQ(dos::GetLE32(b), 0x0201FF80u);
  EXPECT_EQ(dos::GetLE16(b), 0xFF80u);
  dos::PutLE32(b, 0xFFFFFFFFu);
  EXPECT_EQ(dos::GetLE32(b), 0xFFFFFFFFu);
  dos::PutLE16(b, 0x1234);
  dos::PutBE16(b + 2, 0x1234);
  EXPECT_EQ(Bytes(b, 4), "\x34\x12\x12\x34");
}

}  // namespace
