/*
 * Pads test text with zeros into fixed-size segments.
 */
#include "lan_fixture.h"

namespace nettest {

std::string Segment(const std::string& text) {
  std::string segment(128, '\0');
  // Replacing equal counts keeps the length: 6 characters leave 122 zeros.
  segment.replace(0, text.size(), text);
  return segment;
}

}  // namespace nettest
