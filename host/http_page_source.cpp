#include "host/http_page_source.h"

#include "host/core/error.h"
#include "host/http_client.h"
#include "host/log.h"

namespace zefra::host {

HttpPageSource::HttpPageSource(std::string address, std::string_view secretHex)
    : address_(std::move(address)), signer_(secretHex), tokens_(signer_), token_(tokens_.Make()) {
  while (!address_.empty() && address_.back() == '/') address_.pop_back();
}

PageSource::Page HttpPageSource::Fetch(const std::string& target) {
  Page page;
  HttpClient::Answer answer;
  try {
    // Asked as a visitor's browser asks, so the file holds what a visitor of the page receives.
    answer = HttpClient::Get(address_ + target, {"Cache-Control: no-cache",
                                                 std::string(GenerationToken::kRequestHeader) + ": " + token_});
  } catch (const Error& e) {
    // Nothing answered (a wrong address, the site down): this page fails as one answering an error.
    Log(LogLevel::kWarning, "page " + address_ + target + " not saved: " + e.what());
    return page;
  }
  page.status = static_cast<int>(answer.status);
  if (page.status == 200 && !tokens_.Proves(token_, answer.header(GenerationToken::kAnswerHeader))) {
    Log(LogLevel::kWarning, "page " + address_ + target + " not saved: the server there is not one of this site");
    page.status = 0;
    return page;
  }
  page.body = std::move(answer.body);
  return page;
}

}  // namespace zefra::host
