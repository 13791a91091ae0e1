#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/api/web_api.h"
#include "app/models/sso_token.h"
#include "platform/core/notification_center.h"
#include "platform/core/sequence_checker.h"
#include "platform/core/weak_ptr.h"

namespace platform::core {
class UrlOpener;
}

namespace quorbly {

// Opens the service's pages in the default browser with the user signed in: it asks the web
// service for a sign-on token, keeps it until it expires and appends it to the address. The
// token is only ever appended to the service's own pages (https on its host; plain http only to
// the development server on this computer) and is forgotten when the user signs out or another
// signs in. Main thread only.
class WebsiteOpener {
 public:
  // Opens pages with `browser`; both outlive it.
  WebsiteOpener(WebAPI& api, platform::core::UrlOpener& browser);
  WebsiteOpener(const WebsiteOpener&) = delete;
  WebsiteOpener& operator=(const WebsiteOpener&) = delete;

  std::shared_ptr<SSOToken> sso_token() const { return sso_token_; }

  // Opens the address, with a valid token appended when one can be had; returns at once.
  void open_as_logged_in(const std::string& address);
  // Runs the action once a valid token is held, fetching one first when needed; the action runs
  // also when no token could be had.
  void with_sso_token(std::function<void()> action);
  // The address with the held token as its "sso_token" query parameter, or unchanged.
  std::string append_token(const std::string& address) const;

 private:
  bool is_service_page(const std::string& address) const;
  void forget_token();

  WebAPI& api_;
  platform::core::UrlOpener& browser_;
  std::shared_ptr<SSOToken> sso_token_;
  std::uint64_t session_generation_ = 0;
  platform::core::NotificationObserver logged_in_observer_;
  platform::core::NotificationObserver logged_out_observer_;
  platform::core::SequenceChecker sequence_checker_;
  platform::core::WeakPtrFactory<WebsiteOpener> weak_factory_{this};
};

}  // namespace quorbly
