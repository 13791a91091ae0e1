/*
 * Builds sets of bytes as 256-bit masks and encodes a text by copying bytes in the set and writing
 * each other byte as a percent sign and two hex digits.
 */
#include "platform/core/percent_encoding.h"

namespace platform::core {

CharacterSet CharacterSet::unreserved() {
  CharacterSet set;
  for (unsigned char c = '0'; c <= '9'; ++c)
    set.bytes_.set(c);
  for (unsigned char c = 'A'; c <= 'Z'; ++c)
    set.bytes_.set(c);
  for (unsigned char c = 'a'; c <= 'z'; ++c)
    set.bytes_.set(c);
  return set.with("-._~");
}

CharacterSet CharacterSet::all() {
  CharacterSet set;
  // set() with no argument turns every bit on, so encoding with this set copies the text
  // unchanged.
  set.bytes_.set();
  return set;
}

CharacterSet CharacterSet::with(std::string_view characters) const {
  CharacterSet set = *this;
  for (unsigned char c : characters)
    set.bytes_.set(c);
  return set;
}

CharacterSet CharacterSet::without(std::string_view characters) const {
  CharacterSet set = *this;
  for (unsigned char c : characters)
    set.bytes_.reset(c);
  return set;
}

std::string percent_encode(std::string_view text, const CharacterSet& keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Reserved at the input size: the output is at least that long, and up to three times longer
  // when every byte is escaped.
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep.contains(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble then low: byte 0x2F gives %2F, a space gives %20.
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace platform::core
