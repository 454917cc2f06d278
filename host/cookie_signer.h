#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zefra::host {

class Request;

// `bytes` random bytes from the system's secure source, as lower-case hex:
// session ids, nonces, secrets.
std::string RandomHex(std::size_t bytes);

// Signs the cookies this server sets, so that login state and rights read
// from cookies ("Manager", "Authoritys") count only when the server set them.
// The wire form is the value, "|", and an HMAC of name and value (hex).
// Immutable once made: one signer serves every request thread at once.
class CookieSigner {
 public:
  explicit CookieSigner(std::string_view secretHex);
  static std::string NewSecretHex();

  std::string Sign(std::string_view name, std::string_view value) const;
  // The value when the signature holds; nothing when it is missing or forged.
  std::optional<std::string> Verify(std::string_view name, std::string_view wire) const;

  // Cookies that count only when signed; others are the visitor's own values.
  static bool IsProtected(std::string_view name);

  // Puts a cookie as the browser sent it into the request: a signed one with its
  // value, an unsigned one as the visitor's own value, a protected one only when signed.
  void Accept(Request& request, std::string name, std::string_view wire) const;

 private:
  std::string mac(std::string_view name, std::string_view value) const;
  std::string key_;
};

}  // namespace zefra::host
