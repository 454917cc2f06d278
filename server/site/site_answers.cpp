#include "server/site/site_answers.h"

#include <memory>
#include <utility>

#include "host/log.h"
#include "host/text.h"
#include "server/http/cookie_header.h"
#include "server/http/file_answer.h"
#include "server/http/request_decoding.h"
#include "server/http/streamed_response.h"

namespace zefra::server {

HttpResponse SiteAnswers::Served(SitePage& page) {
  router_.RunPage(page);
  const std::string newSessionId = ReleaseSession(page);
  return Answer(page, newSessionId);
}

std::string SiteAnswers::ReleaseSession(SitePage& page) {
  try {
    return sessions_.Release(page.session);
  } catch (const std::exception& e) {
    host::Log(host::LogLevel::kError, "page " + page.path + ": its session not kept: " + e.what());
  }
  // What the page answered relied on its session: it is not sent.
  page.context.response = std::make_shared<host::Response>();
  page.file.reset();
  page.noStore = true;
  page.Refuse(503, "Service unavailable\n");
  return {};
}

void SiteAnswers::Stream(SitePage& page, ResponseStream& out) {
  const std::string& path = page.path;
  page.noStore = true;
  auto response = std::make_shared<StreamedResponse>(out, [this, &page, &out] {
    const std::string newSessionId = ReleaseSession(page);
    HttpResponse head;
    head.status = page.status;
    head.setHeader("Content-Type", page.contentType);
    // A proxy in front must pass each piece on at once.
    head.setHeader("X-Accel-Buffering", "no");
    AddHeaders(page, newSessionId, head);
    out.Begin(head.status, std::move(head.headers));
  });
  page.context.response = response;
  router_.RunPage(page);
  if (!response->begun()) {
    HttpResponse answer = Answer(page, ReleaseSession(page));
    out.Begin(answer.status, std::move(answer.headers));
    out.Write(answer.body);
    return;
  }
  if (response->redirect()) {
    host::Log(host::LogLevel::kWarning, "page " + path + ": redirect after its first flush dropped");
  }
  try {
    response->Flush();
  } catch (const host::ResponseEnd&) {
    // Nobody reads any more: what is left has no one to go to (logged by the response).
  }
}

HttpResponse SiteAnswers::Answer(SitePage& page, const std::string& newSessionId) {
  auto& response = *page.context.response;
  HttpResponse answer;
  answer.status = page.status;
  if (response.redirect()) {
    answer.status = 302;
    answer.setHeader("Location", PercentEncode(text::ToCp936(*response.redirect()), true));
  } else if (page.file) {
    if (auto sent = FileAnswer(*page.file, *page.http, page.contentType)) {
      answer = std::move(*sent);
    } else {
      answer = HttpResponse::Plain(404, "Not found\n");
    }
  } else {
    answer.body = page.rawBody ? std::move(*page.rawBody) : text::ToCp936(response.body());
    answer.setHeader("Content-Type", page.contentType);
  }
  AddHeaders(page, newSessionId, answer);
  return answer;
}

void SiteAnswers::AddHeaders(const SitePage& page, const std::string& newSessionId, HttpResponse& answer) const {
  for (const auto& [name, cookie] : page.context.response->cookies()) {
    answer.headers.emplace_back("Set-Cookie", SetCookieHeader(name, cookie, signer_, login_.lifetime()));
  }
  if (!newSessionId.empty()) {
    answer.headers.emplace_back("Set-Cookie", std::string(SessionStore::kCookieName) + "=" + newSessionId +
                                                  "; Path=/; HttpOnly; SameSite=Lax");
  }
  if (page.noStore) answer.setHeader("Cache-Control", "no-store");
  answer.setHeader("X-Content-Type-Options", "nosniff");
}

}  // namespace zefra::server
