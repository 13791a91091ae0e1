#pragma once

#include <bitset>
#include <string>
#include <string_view>

namespace platform::core {

// The bytes a percent-encoding leaves as they are.
class CharacterSet {
 public:
  // ASCII letters, digits and "-._~".
  static CharacterSet unreserved();
  // Every byte.
  static CharacterSet all();

  CharacterSet with(std::string_view characters) const;
  CharacterSet without(std::string_view characters) const;
  bool contains(unsigned char c) const { return bytes_[c]; }

 private:
  std::bitset<256> bytes_;
};

// The text with every byte outside `keep` written as "%XY" (upper-case hex).
std::string percent_encode(std::string_view text, const CharacterSet& keep);

}  // namespace platform::core
