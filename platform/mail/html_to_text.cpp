/*
 * Turns HTML into plain text. convert parses it with libxml2's HTML parser, and Converter then
 * walks the tree depth first without recursion, calling enter on the way down and leave on the way
 * up. The Kind of each element decides what it asks of TextWriter: pending line breaks, a space, a
 * list marker or nothing. TextWriter holds breaks and spaces back until the next character, so
 * they never pile up at either end. For each link, Converter records where its text starts in the
 * output, so that it can later decide whether to append the address.
 */
#include "platform/mail/html_to_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::mail {

namespace {

// Deleters let the parsed document and the attribute copies be released on every return path.
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XmlFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};

// skipped drops the whole subtree, paragraph asks for a blank line before and after, line_block
// for a new line, cell for a space on both sides, and list_item for a new line plus a "- " marker.
enum class Kind { inline_element, skipped, line_block, paragraph, line_break, cell, list_item };

Kind kind_of(std::string_view name) {
  static constexpr std::string_view skipped[] = {"head", "script", "style", "title", "template"};
  static constexpr std::string_view paragraphs[] = {"p",  "h1",  "h2",         "h3", "h4",
                                                    "h5", "h6",  "ul",         "ol", "table",
                                                    "dl", "pre", "blockquote", "hr"};
  static constexpr std::string_view lines[] = {
      "div",        "tr",    "section", "article", "header", "footer",   "nav",
      "main",       "aside", "address", "center",  "form",   "fieldset", "figure",
      "figcaption", "dt",    "dd",      "caption", "body"};
  // The lists do not overlap, and any name in none of them, "a" and "img" included, is inline.
  auto in = [&](const auto& list) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
  };
  if (in(skipped)) return Kind::skipped;
  if (in(paragraphs)) return Kind::paragraph;
  if (in(lines)) return Kind::line_block;
  if (name == "br") return Kind::line_break;
  if (name == "td" || name == "th") return Kind::cell;
  if (name == "li") return Kind::list_item;
  return Kind::inline_element;
}

std::string_view name_of(const xmlNode* node) {
  return reinterpret_cast<const char*>(node->name);
}

std::string attribute(const xmlNode* node, const char* name) {
  // A missing attribute reads as empty text, and the copy from xmlGetProp is freed by the
  // unique_ptr.
  std::unique_ptr<xmlChar, XmlFree> value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
  return value ? reinterpret_cast<const char*>(value.get()) : "";
}

// Trims only spaces, tabs and newlines: "  a b \n" gives "a b".
std::string trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\n");
  return std::string(text.substr(first, last - first + 1));
}

// Collects text with collapsed blanks; line breaks are held back until more text comes, so
// the result neither starts nor ends with blank lines and no line ends with a blank.
class TextWriter {
 public:
  void text(std::string_view content, bool preformatted) {
    for (char c : content) {
      bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
      // Outside pre, every run of whitespace becomes one pending space. Inside pre, pending breaks
      // are flushed and each LF is written at once, CRs are dropped, and spaces and tabs are kept
      // as they are.
      if (preformatted) {
        if (c == '\r') continue;
        if (c == '\n') {
          flush();
          out_ += '\n';
          continue;
        }
        put(c);
      } else if (blank) {
        pending_space_ = true;
      } else {
        put(c);
      }
    }
  }

  // Text written by the writer itself (list markers, link addresses).
  void literal(std::string_view content) {
    for (char c : content)
      put(c);
  }

  void space() { pending_space_ = true; }

  // Asks for `count` line breaks before the next text (1: new line, 2: blank line between).
  void break_lines(int count) {
    pending_space_ = false;
    // A break cancels any pending space, and the larger request wins: a paragraph end (2) followed
    // by a div start (1) still gives one blank line.
    pending_lines_ = std::max(pending_lines_, count);
  }

  // One more line break, as <br> gives: consecutive ones add up (to one blank line at most).
  void add_line_break() {
    pending_space_ = false;
    // Three <br> in a row give 1, 2, then min(3, 2) = 2, which is one blank line.
    pending_lines_ = std::min(pending_lines_ + 1, 2);
  }

  std::size_t size() const { return out_.size(); }
  std::string_view since(std::size_t position) const {
    // Clamped, so a position past the end gives empty text.
    return std::string_view(out_).substr(std::min(position, out_.size()));
  }
  std::string take() { return std::move(out_); }

 private:
  void flush() {
    // Pending breaks and spaces are discarded while nothing is written yet, so the text never
    // starts with either; a pending space is also dropped right after a newline.
    if (!out_.empty()) {
      if (pending_lines_ > 0) {
        out_.append(pending_lines_, '\n');
      } else if (pending_space_ && out_.back() != '\n') {
        out_ += ' ';
      }
    }
    pending_lines_ = 0;
    pending_space_ = false;
  }

  void put(char c) {
    flush();
    out_ += c;
  }

  std::string out_;
  int pending_lines_ = 0;
  bool pending_space_ = false;
};

class Converter {
 public:
  std::string run(xmlNode* root) {
    xmlNode* node = root;
    // Leaves each node after its subtree, moves on to the next sibling, and climbs through the
    // parents (leaving each one) when there is none; the walk stops after root is left.
    while (node) {
      if (enter(node) && node->children) {
        node = node->children;
        continue;
      }
      for (;;) {
        leave(node);
        if (node == root) {
          node = nullptr;
          break;
        }
        if (node->next) {
          node = node->next;
          break;
        }
        node = node->parent;
      }
    }
    return writer_.take();
  }

 private:
  // Returns whether the node's children are to be visited.
  bool enter(xmlNode* node) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      // pre_depth_ counts nested pre elements, so text stays preformatted until the outermost one
      // closes.
      if (node->content) writer_.text(reinterpret_cast<const char*>(node->content), pre_depth_ > 0);
      return false;
    }
    if (node->type != XML_ELEMENT_NODE) return false;
    std::string_view name = name_of(node);
    switch (kind_of(name)) {
      case Kind::skipped:
        return false;
      case Kind::paragraph:
        writer_.break_lines(2);
        if (name == "pre") ++pre_depth_;
        break;
      case Kind::line_block:
        writer_.break_lines(1);
        break;
      case Kind::line_break:
        writer_.add_line_break();
        break;
      case Kind::cell:
        writer_.space();
        break;
      case Kind::list_item:
        writer_.break_lines(1);
        writer_.literal("- ");
        break;
      case Kind::inline_element:
        // Pushes where the link text begins; end_link pops it, so nested links pair up as a stack.
        if (name == "a") link_starts_.push_back(writer_.size());
        if (name == "img") {
          std::string alt = trimmed(attribute(node, "alt"));
          // The trimmed alt text of an image counts as ordinary text, with its blanks collapsed.
          if (!alt.empty()) writer_.text(alt, false);
        }
        break;
    }
    return true;
  }

  void leave(xmlNode* node) {
    if (node->type != XML_ELEMENT_NODE) return;
    std::string_view name = name_of(node);
    switch (kind_of(name)) {
      case Kind::paragraph:
        if (name == "pre") --pre_depth_;
        writer_.break_lines(2);
        break;
      case Kind::line_block:
      case Kind::list_item:
        writer_.break_lines(1);
        break;
      case Kind::cell:
        writer_.space();
        break;
      case Kind::inline_element:
        if (name == "a") end_link(node);
        break;
      case Kind::skipped:
      case Kind::line_break:
        break;
    }
  }

  // A link's address follows its text unless the text already is the address.
  void end_link(xmlNode* node) {
    // Every <a> that is entered is also left, so this pop always matches the push made in enter.
    std::size_t start = link_starts_.back();
    link_starts_.pop_back();
    std::string href = trimmed(attribute(node, "href"));
    bool shown =
        href.starts_with("http://") || href.starts_with("https://") || href.starts_with("mailto:");
    // Only web and mail addresses are added; relative or script addresses are left out.
    if (!shown) return;
    std::string text = trimmed(writer_.since(start));
    std::string bare = href.starts_with("mailto:") ? href.substr(7) : href;
    if (text == href || text == bare) return;
    if (text.empty()) {
      // A link without text, such as an image without alt, shows its address in place of the text.
      writer_.literal(href);
    } else {
      writer_.space();
      writer_.literal("<" + href + ">");
    }
  }

  TextWriter writer_;
  std::vector<std::size_t> link_starts_;
  int pre_depth_ = 0;
};

}  // namespace

std::string HtmlToText::convert(std::string_view html) {
  // The parser's global state is set up once, before any thread uses it.
  static std::once_flag initialised;
  std::call_once(initialised, [] { xmlInitParser(); });
  // Empty input gives empty text, and input too long for the parser's int length is refused the
  // same way.
  if (html.empty() || html.size() > INT_MAX) return {};
  std::unique_ptr<xmlDoc, DocFree> doc(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                         HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC));
  if (!doc) return {};
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return {};
  return Converter().run(root);
}

}  // namespace platform::mail
