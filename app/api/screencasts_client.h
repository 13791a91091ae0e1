#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorbly {

class Screencast;

// The requests the screencast list needs from the web service (WebAPI in the application, a fake
// in tests). Callbacks run on the main queue.
class ScreencastsClient {
 public:
  using ListCallback =
      std::function<void(bool success, std::vector<std::shared_ptr<Screencast>> screencasts)>;
  using DoneCallback = std::function<void(bool success)>;
  using ThumbnailCallback =
      std::function<void(bool success, std::optional<std::string> thumbnail_url)>;

  virtual ~ScreencastsClient() = default;
  virtual void get_screencasts(ListCallback callback) = 0;
  virtual void delete_screencast(const std::string& id, DoneCallback callback) = 0;
  virtual void get_thumb_url_for_screencast(const Screencast& screencast,
                                            ThumbnailCallback callback) = 0;
};

}  // namespace quorbly
