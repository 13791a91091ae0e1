#pragma once

#include "platform/core/url_opener.h"

namespace platform::ui {

// Opens http and https addresses with the desktop's default browser (QDesktopServices); any
// other scheme is refused.
class QtUrlOpener final : public core::UrlOpener {
 public:
  bool open(const std::string& url) override;
};

}  // namespace platform::ui
