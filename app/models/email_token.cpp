#include "app/models/email_token.h"

#include <cstring>

namespace quorbly {

namespace {

bool is_lower_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_alnum(char c) {
  return is_lower_alnum(ascii_lower(c));
}

bool is_local_char(char c) {
  return is_alnum(c) || (c != '\0' && std::strchr("!'*+/=?^_{|}~-`", c) != nullptr);
}

bool is_label_char(char c) {
  return is_alnum(c) || c == '-';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Characters that may stand right next to an address without being part of it.
bool is_boundary(char c) {
  return is_blank(c) || (c != '\0' && std::strchr("<>,;\"()", c));
}

// End of the domain that starts at `at`: one or more labels each followed by ".", then one last
// label; the longest such domain, as the pattern's greedy repetition finds it.
std::optional<size_t> domain_end(std::string_view text, size_t at) {
  size_t full_labels = 0;
  size_t last_full_label_end = 0;
  size_t run_end = at;
  for (;;) {
    run_end = at;
    while (run_end < text.size() && is_label_char(text[run_end]))
      ++run_end;
    bool valid_label = run_end > at && is_alnum(text[at]) && is_alnum(text[run_end - 1]);
    if (valid_label && run_end < text.size() && text[run_end] == '.') {
      ++full_labels;
      last_full_label_end = run_end;
      at = run_end + 1;
      continue;
    }
    break;
  }
  if (full_labels == 0) return std::nullopt;
  if (at < text.size() && is_alnum(text[at])) {
    size_t end = run_end;
    while (end > at && text[end - 1] == '-')
      --end;
    return end;
  }
  // The last label followed by "." serves as the final label instead.
  if (full_labels >= 2) return last_full_label_end;
  return std::nullopt;
}

struct Match {
  size_t begin;
  size_t end;
};

// The first match of the address pattern, searched from the start (linear time: a start inside a
// local part that failed fails the same way).
std::optional<Match> find_address(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!is_local_char(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && is_local_char(text[j]))
      ++j;
    while (j + 1 < text.size() && text[j] == '.' && is_local_char(text[j + 1])) {
      ++j;
      while (j < text.size() && is_local_char(text[j]))
        ++j;
    }
    if (j < text.size() && text[j] == '@') {
      if (auto end = domain_end(text, j + 1)) return Match{i, *end};
    }
    i = j;
  }
  return std::nullopt;
}

}  // namespace

EmailToken::EmailToken(std::string raw)
    : raw_(std::move(raw)), email_(scan_email(raw_)), display_string_(scan_name(raw_, email_)) {}

const std::string& EmailToken::email_regex() {
  static const std::string pattern =
      "[a-z0-9!'*+/=?^_{|}~\\-`]+(?:\\.[a-z0-9!'*+/=?^_{|}~\\-`]+)*@"
      "(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?";
  return pattern;
}

std::optional<std::string> EmailToken::scan_email(std::string_view text) {
  auto match = find_address(text);
  if (!match) return std::nullopt;
  bool alone = (match->begin == 0 || is_boundary(text[match->begin - 1])) &&
               (match->end == text.size() || is_boundary(text[match->end]));
  if (!alone) return std::nullopt;
  return std::string(text.substr(match->begin, match->end - match->begin));
}

std::string EmailToken::scan_name(std::string_view text,
                                  const std::optional<std::string>& address) {
  const std::string bracketed = "<" + address.value_or("") + ">";
  std::string name;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(bracketed, start);
    if (at == std::string_view::npos) break;
    name.append(text.substr(start, at - start));
    start = at + bracketed.size();
  }
  name.append(text.substr(start));
  size_t first = 0;
  while (first < name.size() && is_blank(name[first]))
    ++first;
  size_t last = name.size();
  while (last > first && is_blank(name[last - 1]))
    --last;
  return name.substr(first, last - first);
}

std::string EmailToken::coded_format() const {
  if (!email_) return {};
  return display_string_ + " <" + *email_ + ">";
}

}  // namespace quorbly
