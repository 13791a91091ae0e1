/*
 * Checks and escapes byte strings by walking them one UTF-8 sequence at a time with
 * sequence_length, which returns 0 for any byte that does not start a well-formed sequence.
 */
#include "tools/devserver/utf8_text.h"

#include <cstdint>

namespace quorbly::devserver {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none:
// overlong forms, surrogates and values past U+10FFFF are refused.
std::size_t sequence_length(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // Lead bytes 0xC0, 0xC1 and 0xF5 or above only begin overlong or out-of-range forms, so they
  // fall to the else branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Some lead bytes narrow the second byte's range. After E0 it must be A0 or more, to refuse
    // overlong three-byte forms. After ED it must be 9F or less, to refuse surrogates. After F0 it
    // must be 90 or more, and after F4 it must be 8F or less, to stay within U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (at + length > bytes.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool Utf8Text::is_valid(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = sequence_length(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string Utf8Text::escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = sequence_length(bytes, at);
    // An invalid byte is escaped on its own and the walk resumes at the next byte, so a valid
    // sequence right after it is still kept.
    if (length == 0) {
      const auto byte = static_cast<std::uint8_t>(bytes[at]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      ++at;
    } else {
      // Doubling the backslash makes a literal \x41 in the input come out as \\x41, so it cannot
      // be mistaken for an escaped byte.
      if (bytes[at] == '\\') out += '\\';
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace quorbly::devserver
