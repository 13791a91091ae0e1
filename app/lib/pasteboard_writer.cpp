/*
 * Clears the clipboard and sets the text on the main queue. The text is captured by value and the
 * pasteboard by reference.
 */
#include "app/lib/pasteboard_writer.h"

#include "platform/core/dispatch.h"
#include "platform/core/pasteboard.h"

namespace quorbly {

void PasteboardWriter::write(const std::string& text) const {
  platform::core::on_main_queue([&pasteboard = pasteboard_, text] {
    pasteboard.clear_contents();
    pasteboard.set_string(text);
  });
}

}  // namespace quorbly
