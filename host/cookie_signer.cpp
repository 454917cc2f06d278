/*
 * Signs cookie values with HMAC-SHA256 under a key decoded once from hex. mac hashes the
 * lower-cased name, a zero byte and the value, so the same value under another name gets another
 * tag, while names differing only in case share one. Sign appends "|" and the hex tag; Verify
 * splits the wire form at the last bar and compares tags in constant time. Accept combines Verify
 * with IsProtected to decide what reaches the request and whether it is marked signed.
 */
#include "host/cookie_signer.h"

#include <sodium.h>

#include "host/core/error.h"
#include "host/core/variant.h"
#include "host/host_objects.h"
#include "host/text.h"

namespace zefra::host {
namespace {

void InitSodium() {
  if (sodium_init() < 0) throw Error("libsodium failed to start");
}

}  // namespace

std::string RandomHex(std::size_t bytes) {
  InitSodium();
  std::string random(bytes, '\0');
  randombytes_buf(random.data(), random.size());
  return text::Hex(random);
}

CookieSigner::CookieSigner(std::string_view secretHex) {
  InitSodium();
  key_.assign(crypto_auth_hmacsha256_KEYBYTES, '\0');
  std::size_t length = 0;
  // key_ has room for only crypto_auth_hmacsha256_KEYBYTES bytes, so a longer secret fails to
  // decode; at least 16 decoded bytes (32 hex digits) are required.
  if (secretHex.empty() ||
      sodium_hex2bin(reinterpret_cast<unsigned char*>(key_.data()), key_.size(), secretHex.data(), secretHex.size(),
                     nullptr, &length, nullptr) != 0 ||
      length < 16) {
    throw Error("the cookie-signing secret is missing or too short (site.toml, security.cookie_secret)");
  }
  // The key is trimmed to the decoded length; the HMAC accepts keys of any length.
  key_.resize(length);
}

std::string CookieSigner::NewSecretHex() { return RandomHex(32); }

std::string CookieSigner::mac(std::string_view name, std::string_view value) const {
  unsigned char out[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key_.data()), key_.size());
  std::string lowerName = ToLowerAscii(name);
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(lowerName.data()), lowerName.size());
  // Without the zero byte, name "ab" with value "c" and name "a" with value "bc" would hash the
  // same bytes.
  const unsigned char separator = 0;
  crypto_auth_hmacsha256_update(&state, &separator, 1);
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(value.data()), value.size());
  crypto_auth_hmacsha256_final(&state, out);
  return text::Hex(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

std::string CookieSigner::Sign(std::string_view name, std::string_view value) const {
  return std::string(value) + "|" + mac(name, value);
}

std::optional<std::string> CookieSigner::Verify(std::string_view name, std::string_view wire) const {
  // rfind lets the value itself contain bars: "x|y|tag" yields the value "x|y", since the hex tag
  // never holds one.
  std::size_t bar = wire.rfind('|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view value = wire.substr(0, bar);
  std::string expected = mac(name, value);
  std::string_view given = wire.substr(bar + 1);
  // Lengths are checked first because sodium_memcmp compares equal-sized buffers; hex comes out in
  // lower case, so a tag in upper case fails.
  if (given.size() != expected.size() || sodium_memcmp(given.data(), expected.data(), given.size()) != 0) {
    return std::nullopt;
  }
  return std::string(value);
}

bool CookieSigner::IsProtected(std::string_view name) {
  return EqualsNoCase(name, "Manager") || EqualsNoCase(name, "Authoritys");
}

void CookieSigner::Accept(Request& request, std::string name, std::string_view wire) const {
  // A protected cookie that fails verification is dropped entirely; any other cookie is kept with
  // its raw wire text and marked unsigned.
  if (auto value = Verify(name, wire)) {
    request.addCookie(std::move(name), std::move(*value), true);
  } else if (!IsProtected(name)) {
    request.addCookie(std::move(name), std::string(wire), false);
  }
}

}  // namespace zefra::host
