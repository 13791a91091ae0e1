/*
 * Caches images by address in a most-recently-used list paired with a map from address to list
 * position; one mutex guards both, and get_image and store keep them in step. A lookup holds the
 * lock only briefly. A miss is loaded over HTTP with the lock released and then stored, and store
 * evicts from the list's tail to stay within the byte and count limits.
 */
#include "app/api/image_cache.h"

#include "app/lib/config.h"
#include "platform/net/http_client.h"
#include "platform/net/url.h"

namespace quorbly {

ImageCache::ImageCache() : ImageCache(Limits()) {}

ImageCache::ImageCache(Limits limits)
    : limits_(limits),
      http_(std::make_unique<platform::net::HttpClient>(platform::net::HttpClientOptions{})) {}

ImageCache::~ImageCache() = default;

ImageCache::Image ImageCache::get_image(const std::string& address) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(address); found != index_.end()) {
      // A hit is spliced to the front, marking it most recently used without invalidating the
      // iterator the map holds.
      recent_.splice(recent_.begin(), recent_, found->second);
      return found->second->second;
    }
  }
  // Loaded outside the lock so other threads keep reading the cache during a slow download; two
  // threads may therefore load the same address.
  Image image = load(address);
  if (image) store(address, image);
  return image;
}

ImageCache::Image ImageCache::load(const std::string& address) const {
  auto url = platform::net::Url::parse(address);
  if (!url || !url->is_http_or_https()) return nullptr;
  platform::net::HttpRequest request;
  request.url = address;
  request.headers = {{"Accept", "image/*"}};
  request.timeouts.connect = limits_.connect_timeout;
  request.timeouts.total = limits_.load_timeout;
  request.max_response_bytes = limits_.max_image_bytes;
  request.max_redirects = 3;
  request.ca_file = Config::settings().ca_file;
  auto response = http_->perform_blocking(std::move(request));
  if (response.transport_failed() || response.status < 200 || response.status > 299) {
    return nullptr;
  }
  auto image = platform::net::EncodedImage::probe(std::move(response.body));
  if (!image || image->width > limits_.max_image_side || image->height > limits_.max_image_side) {
    return nullptr;
  }
  return std::make_shared<const platform::net::EncodedImage>(std::move(*image));
}

void ImageCache::store(const std::string& address, const Image& image) {
  std::lock_guard lock(mutex_);
  if (auto found = index_.find(address); found != index_.end()) {  // a parallel load won
    // The earlier entry's bytes are taken off first so cached_bytes_ counts each address once.
    cached_bytes_ -= found->second->second->bytes.size();
    recent_.erase(found->second);
    index_.erase(found);
  }
  recent_.emplace_front(address, image);
  index_[address] = recent_.begin();
  cached_bytes_ += image->bytes.size();
  // At least one image always stays: an image larger than max_cached_bytes on its own is kept
  // until a later store pushes it to the tail and evicts it.
  while (recent_.size() > 1 &&
         (cached_bytes_ > limits_.max_cached_bytes || recent_.size() > limits_.max_cached_images)) {
    cached_bytes_ -= recent_.back().second->bytes.size();
    index_.erase(recent_.back().first);
    recent_.pop_back();
  }
}

std::size_t ImageCache::cached_images() const {
  std::lock_guard lock(mutex_);
  return recent_.size();
}

}  // namespace quorbly
