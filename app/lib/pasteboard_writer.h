#pragma once

#include <string>

namespace quorbly {

// Puts a link on the clipboard as plain text, replacing whatever it held. Callable from any
// thread; the clipboard itself is written on the main thread.
class PasteboardWriter {
 public:
  static void write(const std::string& text);
};

}  // namespace quorbly
