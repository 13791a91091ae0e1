#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::net {

// Proof Key for Code Exchange (RFC 7636) and the random texts an OAuth 2 sign-in needs.
class Pkce {
 public:
  // `bytes` random bytes from the kernel, in unpadded base64url.
  static std::string random_token(std::size_t bytes);
  // The S256 challenge of a code verifier: unpadded base64url of its SHA-256 digest.
  static std::string challenge(std::string_view verifier);
  static std::string base64url(std::string_view bytes);
};

}  // namespace platform::net
