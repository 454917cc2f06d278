#include "server/site/site_page.h"

namespace zefra::server {

void SitePage::Refuse(int answerStatus, const char* text) {
  status = answerStatus;
  rawBody = text;
  contentType = HttpResponse::kPlainText;
}

// Read once per request: what the request builds from the database belongs to one epoch.
std::uint64_t SitePage::EpochOf(ChangeWatch& changes) {
  if (!epoch) epoch = changes.Current();
  return *epoch;
}

}  // namespace zefra::server
