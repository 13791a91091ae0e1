/*
 * Builds the HTML of a shared-screencast message and the text of an outbox file. html_body escapes
 * every user-supplied text and link before putting it into markup or attributes. outbox_message
 * then puts one-line headers, separated by CRLF, in front of that body.
 */
#include "tools/devserver/email_renderer.h"

namespace quorbly::devserver {

namespace {

// Header values lose their line breaks so a value cannot end its header and start another:
// "a\r\nBcc: b" becomes "a  Bcc: b".
std::string header_value(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// Fields that are missing or not text read as empty.
std::string text_of(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

// Works byte by byte, so UTF-8 sequences pass through unchanged; quotes are escaped too because
// results also go inside attribute values.
std::string EmailRenderer::escape_html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string EmailRenderer::html_body(const std::string& sender_name, const std::string& message,
                                     const nlohmann::json& screencast) {
  const std::string watch =
      escape_html(text_of(screencast.value("public_watch_url", nlohmann::json())));
  const std::string thumbnail =
      escape_html(text_of(screencast.value("big_thumbnail_image_url", nlohmann::json())));
  std::string paragraphs;
  std::string line;
  // The added newline flushes the last line. Each line becomes its own paragraph and carriage
  // returns are dropped: "hi\r\nthere" gives <p>hi</p> and <p>there</p>, and an empty message
  // gives one empty paragraph.
  for (char c : message + "\n") {
    if (c == '\n') {
      paragraphs += "<p>" + escape_html(line) + "</p>\n";
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n";
  html += "<p>" + escape_html(sender_name) + " shared a screencast with you.</p>\n";
  html += paragraphs;
  // The picture link appears only when the thumbnail URL is non-empty text; the text link is
  // written in every case.
  if (!thumbnail.empty()) {
    html += "<p><a href=\"" + watch + "\"><img src=\"" + thumbnail +
            "\" alt=\"Screencast\" width=\"320\"></a></p>\n";
  }
  html += "<p><a href=\"" + watch + "\">Watch the screencast</a></p>\n</body></html>\n";
  return html;
}

std::string EmailRenderer::outbox_message(const std::string& from,
                                          const std::vector<std::string>& recipients,
                                          const std::string& subject, const std::string& html) {
  std::string to;
  for (const auto& recipient : recipients) {
    if (!to.empty()) to += ", ";
    to += header_value(recipient);
  }
  return "From: " + header_value(from) + "\r\nTo: " + to + "\r\nSubject: " + header_value(subject) +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html;
}

}  // namespace quorbly::devserver
