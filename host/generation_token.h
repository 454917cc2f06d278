#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/cookie_signer.h"

namespace zefra::host {

// Proves, both ways, that static generation over HTTP (`zefra generate --url`)
// talks to a server of its own site: both ends hold the site's cookie secret.
// The generator sends a token signed with it; a server that accepts the
// token makes the page as a visitor's, but counts no view and keeps no
// session, and answers a proof that only the secret gives. A page whose
// answer lacks the proof came from another site and is not saved.
// Thread safety: const members may run on many threads at once.
class GenerationToken {
 public:
  static constexpr const char* kRequestHeader = "X-Zefra-Generation";
  static constexpr const char* kAnswerHeader = "X-Zefra-Generated";
  // How long a token is accepted after it was made: a whole run of a large site.
  static constexpr std::chrono::hours kLifetime{24};

  explicit GenerationToken(const CookieSigner& signer) : signer_(signer) {}

  // A new token for one run.
  std::string Make() const;
  // The proof to answer `token` with; nothing when the token is not this site's or is too old.
  std::optional<std::string> Answer(std::string_view token) const;
  // True when `proof` is the answer to `token` of a server holding this site's secret.
  bool Proves(std::string_view token, std::string_view proof) const;

 private:
  const CookieSigner& signer_;
};

}  // namespace zefra::host
