#pragma once

#include <string>

namespace platform::core {
class Pasteboard;
}

namespace quorbly {

// Puts a link on the clipboard as plain text, replacing whatever it held. Callable from any
// thread; the clipboard itself is written on the main thread.
class PasteboardWriter {
 public:
  // Writes to `pasteboard`, which outlives every write.
  explicit PasteboardWriter(platform::core::Pasteboard& pasteboard) : pasteboard_(pasteboard) {}

  void write(const std::string& text) const;

 private:
  platform::core::Pasteboard& pasteboard_;
};

}  // namespace quorbly
