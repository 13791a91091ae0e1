#include "platform/mail/header_text.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::mail {

namespace {

// An encoded word may be 75 characters long: "=?UTF-8?B?" and "?=" leave 63 for base64, and 45
// bytes of text make 60 of them.
constexpr std::size_t kEncodedWordBytes = 45;
// Words longer than this would be cut by the header writer's folding.
constexpr std::size_t kLongestPlainWord = 76;

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16 |
                      static_cast<unsigned char>(bytes[i + 1]) << 8 |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  if (std::size_t rest = bytes.size() - i) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// The length of the UTF-8 sequence that starts with this byte (1 for stray bytes, so that text
// that is not UTF-8 is still cut somewhere and encoded whole).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Encoded words separated by blanks, each cut at a character boundary.
std::string encoded_words(std::string_view text) {
  std::vector<std::string_view> chunks;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = sequence_length(static_cast<unsigned char>(text[pos]));
    if (pos + length > text.size()) length = text.size() - pos;
    if (pos + length - start > kEncodedWordBytes) {
      chunks.push_back(text.substr(start, pos - start));
      start = pos;
    }
    pos += length;
  }
  chunks.push_back(text.substr(start));
  std::string out;
  for (std::string_view chunk : chunks) {
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + base64(chunk) + "?=";
  }
  return out;
}

// Whether the text comes through the header writer unchanged: it drops leading and trailing
// blanks, joins runs of blanks, cuts very long words and knows nothing of non-ASCII text; and a
// decoder would read "=?" as the start of an encoded word.
bool is_plain(std::string_view text) {
  if (text.empty()) return true;
  if (text.front() == ' ' || text.back() == ' ') return false;
  if (text.find("=?") != std::string_view::npos) return false;
  std::size_t word = 0;
  char previous = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return false;
    if (c == ' ') {
      if (previous == ' ') return false;
      word = 0;
    } else if (++word > kLongestPlainWord) {
      return false;
    }
    previous = c;
  }
  return true;
}

bool is_atext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool is_dot_atom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  char previous = 0;
  for (char c : text) {
    if (c == '.') {
      if (previous == '.') return false;
    } else if (!is_atext(c)) {
      return false;
    }
    previous = c;
  }
  return true;
}

bool is_host_name(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view label = text.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      bool ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!ok) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

bool HeaderText::has_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string HeaderText::unstructured(std::string_view text) {
  if (is_plain(text)) return std::string(text);
  return encoded_words(text);
}

std::string HeaderText::phrase(std::string_view name) {
  if (!is_plain(name)) return encoded_words(name);
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string HeaderText::mailbox(std::string_view name, std::string_view address) {
  if (name.empty()) return std::string(address);
  return phrase(name) + " <" + std::string(address) + ">";
}

bool HeaderText::is_valid_address(std::string_view address) {
  if (address.size() > 254) return false;
  std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string_view local = address.substr(0, at);
  return local.size() <= 64 && is_dot_atom(local) && is_host_name(address.substr(at + 1));
}

std::string_view HeaderText::domain_of(std::string_view address) {
  std::size_t at = address.rfind('@');
  return at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
}

}  // namespace platform::mail
