#include "server/site/site_answers.h"

#include <memory>
#include <utility>

#include "host/generation_token.h"
#include "host/log.h"
#include "host/text.h"
#include "server/http/cookie_header.h"
#include "server/http/file_answer.h"
#include "server/http/request_decoding.h"
#include "server/http/streamed_response.h"

namespace zefra::server {
namespace {

// A file to be saved as `name` (UTF-8): the name as RFC 6266 gives it, with a plain-ASCII
// stand-in for browsers that know only the older form.
std::string Attachment(const std::string& name) {
  std::string plain;
  for (char c : name) {
    // One stand-in for each character: the bytes that continue a UTF-8 sequence add none.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    plain += keep ? c : '_';
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + PercentEncode(name, false);
}

}  // namespace

HttpResponse SiteAnswers::Served(SitePage& page) {
  router_.RunPage(page);
  const std::string newSessionId = ReleaseSession(page);
  return Answer(page, newSessionId);
}

std::string SiteAnswers::ReleaseSession(SitePage& page) {
  // Static generation is no visitor: what its page stored in a session goes with it.
  if (page.generation) return {};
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
      if (!page.downloadName.empty()) answer.setHeader("Content-Disposition", Attachment(page.downloadName));
    } else {
      answer = HttpResponse::Plain(404, "Not found\n");
    }
  } else {
    answer.body = page.rawBody ? std::move(*page.rawBody) : text::ToCp936(response.body());
    answer.setHeader("Content-Type", page.contentType);
    if (!page.downloadName.empty()) answer.setHeader("Content-Disposition", Attachment(page.downloadName));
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
  if (page.noStore) {
    answer.setHeader("Cache-Control", "no-store");
  } else if (page.cacheControl) {
    answer.setHeader("Cache-Control", page.cacheControl);
  }
  answer.setHeader("X-Content-Type-Options", "nosniff");
  if (!page.generationProof.empty()) answer.setHeader(host::GenerationToken::kAnswerHeader, page.generationProof);
}

}  // namespace zefra::server
