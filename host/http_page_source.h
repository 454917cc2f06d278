#pragma once
#include <string>

#include "host/cookie_signer.h"
#include "host/generation_token.h"
#include "host/page_source.h"

namespace zefra::host {

// Pages asked of a running server of the site over HTTP (`zefra generate --url`).
// Each request carries the run's GenerationToken, so the server counts no view
// for it; an answer without the token's proof came from some other site and
// fails, logged, as a page that answered an error would.
// Thread safety: Fetch may run on many threads at once.
class HttpPageSource : public PageSource {
 public:
  // `address`: scheme, host and port, a trailing "/" allowed. `secretHex`: the site's cookie secret.
  HttpPageSource(std::string address, std::string_view secretHex);
  Page Fetch(const std::string& target) override;
  std::string TemplateDigest(const std::string&) override { return {}; }

 private:
  std::string address_;
  CookieSigner signer_;
  GenerationToken tokens_;
  std::string token_;  // one for the run
};

}  // namespace zefra::host
