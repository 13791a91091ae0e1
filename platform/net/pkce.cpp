/*
 * Makes the random texts and the S256 challenge for a PKCE sign-in. random_token fills a buffer
 * from getrandom, and challenge hashes a verifier with GLib's SHA-256. Both pass their bytes
 * through base64url, which writes unpadded base64 using '-' and '_'.
 */
#include "platform/net/pkce.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace platform::net {

std::string Pkce::random_token(std::size_t bytes) {
  std::string buffer(bytes, '\0');
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked for, so the loop keeps filling from the offset
  // already reached; an interrupted call is simply retried.
  while (filled < bytes) {
    ssize_t got = ::getrandom(buffer.data() + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without randomness there is no safe sign-in; this cannot happen on a working kernel.
      std::terminate();
    }
    filled += static_cast<std::size_t>(got);
  }
  // A 32-byte token comes out as 43 characters: ten full groups give 40, and the two bytes left
  // over give 3.
  return base64url(buffer);
}

std::string Pkce::challenge(std::string_view verifier) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(verifier.data()),
                    static_cast<gssize>(verifier.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  // A SHA-256 digest is 32 bytes, so length stays 32 and the challenge is always 43 characters
  // long.
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string Pkce::base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  std::size_t i = 0;
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  // Each full group of three bytes becomes four characters of six bits each; the one or two bytes
  // left over become two or three characters, with no '=' padding.
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned value = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    text += kAlphabet[(value >> 18) & 63];
    text += kAlphabet[(value >> 12) & 63];
    text += kAlphabet[(value >> 6) & 63];
    text += kAlphabet[value & 63];
  }
  if (bytes.size() - i == 1) {
    unsigned value = byte(i) << 16;
    text += kAlphabet[(value >> 18) & 63];
    text += kAlphabet[(value >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    unsigned value = (byte(i) << 16) | (byte(i + 1) << 8);
    text += kAlphabet[(value >> 18) & 63];
    text += kAlphabet[(value >> 12) & 63];
    text += kAlphabet[(value >> 6) & 63];
  }
  return text;
}

}  // namespace platform::net
