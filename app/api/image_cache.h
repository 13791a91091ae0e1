#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/event_loop.h"
#include "platform/net/encoded_image.h"

namespace platform::net {
class HttpClient;
}

namespace quorbly {

// Keeps the list's thumbnail images in memory, so a row shown again or a second view of the same
// screencast does not load the image twice. Images are loaded only over http(s), within size and
// time limits; the cache drops the least recently used images beyond its bounds. Thread-safe.
class ImageCache {
 public:
  using Image = std::shared_ptr<const platform::net::EncodedImage>;

  struct Limits {
    std::size_t max_image_bytes = 10 * 1024 * 1024;
    int max_image_side = 8192;
    std::size_t max_cached_bytes = 64 * 1024 * 1024;
    std::size_t max_cached_images = 256;
    platform::core::Duration connect_timeout = std::chrono::seconds(10);
    platform::core::Duration load_timeout = std::chrono::seconds(30);
  };

  ImageCache();
  explicit ImageCache(Limits limits);
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The image at the address, from the cache or loaded now on the calling thread (never call it
  // on the main thread). Null when the address is not http(s), the load fails or the data is no
  // image within the limits; nothing is stored then, so the next call tries again.
  Image get_image(const std::string& address);

  std::size_t cached_images() const;

 private:
  Image load(const std::string& address) const;
  void store(const std::string& address, const Image& image);

  Limits limits_;
  std::unique_ptr<platform::net::HttpClient> http_;
  mutable std::mutex mutex_;
  std::list<std::pair<std::string, Image>> recent_;  // most recently used first
  std::map<std::string, std::list<std::pair<std::string, Image>>::iterator> index_;
  std::size_t cached_bytes_ = 0;
};

}  // namespace quorbly
