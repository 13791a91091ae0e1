/*
 * Opens service pages with a sign-on token appended. A token is fetched through WebAPI only when
 * the held one is missing or is not valid at the main loop's wall-clock time. A session generation
 * counter, bumped on every sign-in or sign-out notification, lets a fetch that finishes later skip
 * storing its token while its action still runs. Callbacks capture weak pointers, so they do
 * nothing once the opener is destroyed.
 */
#include "app/lib/website_opener.h"

#include "app/lib/config.h"
#include "app/lib/notifications.h"
#include "platform/core/event_loop.h"
#include "platform/core/url_opener.h"
#include "platform/net/form_encoder.h"
#include "platform/net/url.h"

namespace quorbly {

WebsiteOpener::WebsiteOpener(WebAPI& api, platform::core::UrlOpener& browser)
    : api_(api), browser_(browser) {
  // A single weak-bound handler serves both notifications and does nothing once the opener is
  // gone.
  auto forget = platform::core::bind_weak(
      weak_factory_.get_weak_ptr(),
      [](WebsiteOpener& self, const platform::core::Notification&) { self.forget_token(); });
  logged_in_observer_ = platform::core::observe(UserLoggedIn, forget);
  logged_out_observer_ = platform::core::observe(UserLoggedOut, forget);
}

void WebsiteOpener::forget_token() {
  sso_token_.reset();
  ++session_generation_;  // a token still on its way belongs to the earlier session
}

void WebsiteOpener::open_as_logged_in(const std::string& address) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  with_sso_token([self = weak_factory_.get_weak_ptr(), address] {
    if (!self) return;
    const std::string url = self->append_token(address);
    auto parsed = platform::net::Url::parse(url);
    // Addresses that fail to parse, or that are not http or https, are never handed to the
    // browser.
    if (!parsed || !parsed->is_http_or_https()) return;  // nothing to open
    self->browser_.open(url);
  });
}

void WebsiteOpener::with_sso_token(std::function<void()> action) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  const auto now = platform::core::EventLoop::main().wall_now();
  if (sso_token_ && sso_token_->is_valid_at(now)) {
    if (action) action();
    return;
  }
  api_.fetch_sso_token([self = weak_factory_.get_weak_ptr(), generation = session_generation_,
                        action = std::move(action)](std::shared_ptr<SSOToken> token) {
    WebsiteOpener* opener = self.get();
    if (!opener) return;
    // A token fetched during an earlier session is not kept, but the action still runs, so the
    // page opens without a token.
    if (generation == opener->session_generation_) opener->sso_token_ = std::move(token);
    if (action) action();
  });
}

bool WebsiteOpener::is_service_page(const std::string& address) const {
  auto url = platform::net::Url::parse(address);
  if (!url) return false;
  const auto settings = Config::settings();
  // In development, any loopback host on the development server's port counts as a service page,
  // over either http or https.
  if (settings.development) {
    auto development = platform::net::Url::parse(settings.development_base_address);
    if (development && url->is_http_or_https() &&
        platform::net::Url::is_loopback_host(url->host()) && url->port() == development->port()) {
      return true;
    }
  }
  auto production = platform::net::Url::parse("https://" + settings.production_hostname);
  // A production page must use https on the configured host and the configured port.
  return url->scheme() == "https" && production && url->host() == production->host() &&
         url->port() == settings.production_port;
}

std::string WebsiteOpener::append_token(const std::string& address) const {
  if (!sso_token_ || sso_token_->token().empty() || !is_service_page(address)) return address;
  const size_t fragment = address.find('#');
  const std::string before = address.substr(0, fragment);
  const std::string after = fragment == std::string::npos ? "" : address.substr(fragment);
  const bool has_query = before.find('?') != std::string::npos;
  const bool needs_separator = !(has_query && (before.back() == '?' || before.back() == '&'));
  return before + (needs_separator ? (has_query ? "&" : "?") : "") +
         "sso_token=" + platform::net::FormEncoder::escape_value(sso_token_->token()) + after;
}

}  // namespace quorbly
