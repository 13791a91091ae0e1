/*
 * Splits a text of recipients in two passes. split cuts the text at unquoted separators.
 * split_piece then cuts each piece into words and joins them with single blanks until a word in
 * which EmailToken::scan_email finds an address closes a recipient.
 */
#include "app/models/recipient_text.h"

#include "app/models/email_token.h"

namespace quorbly {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_separator(char c) {
  return c == ',' || c == ';' || c == '\n' || c == '\r';
}

// One piece between separators: words gathered until a word with an address closes a recipient.
void split_piece(std::string_view piece, std::vector<std::string>& out) {
  std::string pending;
  // Quote state belongs to this piece only and starts outside quotes; inside quotes, blanks join
  // the word.
  bool quoted = false;
  std::size_t i = 0;
  while (i < piece.size()) {
    while (i < piece.size() && is_blank(piece[i]) && !quoted)
      ++i;
    std::size_t start = i;
    while (i < piece.size() && (quoted || !is_blank(piece[i]))) {
      if (piece[i] == '"') quoted = !quoted;
      ++i;
    }
    // Reached only after trailing blanks, when nothing remains.
    if (i == start) continue;
    std::string_view word = piece.substr(start, i - start);
    pending += (pending.empty() ? "" : " ") + std::string(word);
    if (EmailToken::scan_email(word)) {
      out.push_back(std::move(pending));
      pending.clear();
    }
  }
  if (!pending.empty()) out.push_back(std::move(pending));
}

}  // namespace

std::vector<std::string> RecipientText::split(std::string_view text) {
  std::vector<std::string> recipients;
  bool quoted = false;
  std::size_t start = 0;
  // Running i up to the size treats the end of the text as a final separator; an empty piece, as
  // between ",,", adds nothing.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    if (i == text.size() || (!quoted && is_separator(text[i]))) {
      split_piece(text.substr(start, i - start), recipients);
      start = i + 1;
    }
  }
  return recipients;
}

}  // namespace quorbly
