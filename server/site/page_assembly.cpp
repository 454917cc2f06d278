#include "server/site/page_assembly.h"

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "common/site_schema.h"
#include "host/data/table_reads.h"
#include "host/text.h"
#include "server/site/tag_memo.h"
#include "server/site/verification_image.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

// Longest request value the page runner keeps in the session as an id.
constexpr std::size_t kMaxKeptIdLength = 40;

bool IsKeptId(std::string_view value) { return value.size() <= kMaxKeptIdLength && IsModuleId(value); }

}  // namespace

PageAssembly::PageAssembly(const host::SiteConfig& config, std::shared_ptr<host::Server> server,
                           std::shared_ptr<host::Application> application, const SitePaths& paths,
                           ChangeWatch& changes, std::function<host::ConnectionPtr()> connection,
                           std::atomic<std::uint64_t>* keptBytes)
    : config_(config),
      server_(std::move(server)),
      application_(std::move(application)),
      paths_(paths),
      changes_(changes),
      connection_(std::move(connection)),
      pages_(config.server.pageCacheBytes, changes, keptBytes),
      catalogueTables_(changes.IdsOf({"controls", "controlsclass"})) {}

// Only ids are kept: a request value of any other form (or length) is not stored.
void PageAssembly::KeepPageSession(SitePage& page, const PageRunner::Board& board) {
  auto& request = *page.context.request;
  auto& session = *page.context.session;
  if (!board.id.empty()) session.Set("SiteBoardId", board.id);
  for (const char* key : {"NewsBoardId", "ProBoardId", "GuestBoardId"}) {
    const std::string value = request.Item(key);
    if (IsKeptId(value)) session.Set("page_c_ID", value);
  }
  for (const char* key : {"NewsInfoContent", "ProsInfoContent"}) {
    const std::string value = request.Item(key);
    const auto i = value.find('i');
    if (i != std::string::npos && IsKeptId(std::string_view(value).substr(i + 1))) {
      session.Set("page_c_ID", value.substr(i + 1));
    }
  }
  for (const char* key : {"NewsId", "ProId", "GuestId"}) {
    const std::string value = request.Item(key);
    if (IsKeptId(value)) session.Set("page_ID", value);
  }
}

// The current template of the page; null when the address names no page file,
// or one that may not be served (`forbidden`).
std::shared_ptr<const PageTemplate> PageAssembly::PageTemplateOf(const std::string& sitePath, bool& forbidden) {
  if (auto kept = templates_.Find(sitePath)) return kept;
  const std::string physical = server_->MapPath(sitePath);
  if (!fs::is_regular_file(physical)) return nullptr;
  forbidden = !paths_.IsServable(physical);
  if (forbidden) return nullptr;
  auto loaded = PageTemplate::Load(*server_, sitePath, physical);
  // Kept only when every name matched as written: one matched in another letter
  // case would map elsewhere once a file of the exact name appears.
  if (fs::path(physical) == fs::path(server_->siteRoot()) / fs::path(sitePath).relative_path()) {
    templates_.Store(sitePath, loaded);
  }
  return loaded;
}

std::string PageAssembly::TemplateDigest(const std::string& sitePath) {
  bool forbidden = false;
  const auto pageTemplate = PageTemplateOf(sitePath, forbidden);
  return pageTemplate ? pageTemplate->digest() : std::string();
}

// A posted form, the back office and its logged-in visitor always get a fresh page.
bool PageAssembly::MayKeepPage(const SitePage& page) const {
  return config_.server.pageCache && page.http->method != "POST" && page.login.empty() &&
         !SitePaths::IsBackOfficePath(page.path);
}

// Everything a keepable tag may read of the request, each part length-prefixed.
std::string PageAssembly::PageKey(const SitePage& page, const std::string& sitePath, const PageRunner::Board& board) {
  std::string key;
  key.reserve(256 + page.path.size() + sitePath.size() + page.http->queryString.size() + page.cookieKey.size());
  const auto add = [&key](std::string_view part) { key.append(std::to_string(part.size())).append(":").append(part); };
  add(page.path);
  add(sitePath);
  add(board.id);
  add(board.type);
  add(page.http->queryString);
  add(page.utf8 ? "u" : "c");
  add(page.http->header("Host"));
  add(page.cookieKey);
  const auto& session = *page.context.session;
  for (const char* kept : {"SiteBoardId", "page_c_ID", "page_ID"}) add(session.Get(kept).toText());
  return key;
}

bool PageAssembly::ServeAsp(SitePage& page, const std::string& sitePath, const PageRunner::Board& board) {
  bool forbidden = false;
  const auto pageTemplate = PageTemplateOf(sitePath, forbidden);
  if (forbidden) page.Refuse(403, "Forbidden\n");
  if (!pageTemplate) return forbidden;
  KeepPageSession(page, board);
  const std::uint64_t epoch = page.EpochOf(changes_);
  PageRunner runner(connection_(), catalogue_, changes_.ChangedAt(catalogueTables_), page.views.get());
  std::string body;
  // Counted before the key reads the session: a tag rendered after any change of it is not kept.
  const std::uint64_t sessionSets = page.context.session->setCount();
  if (page.generation) {
    // Made afresh, and what it read recorded, so that generation can tell later whether it changed.
    host::TableReads reads(true);
    if (page.tagMemo) runner.UseMemo(*page.tagMemo, epoch);
    body = text::ToCp936(runner.Render(*pageTemplate, board, sessionSets).Joined());
    page.reads = reads.Rows();
    page.pageTemplate = sitePath;
    page.templateDigest = pageTemplate->digest();
  } else if (!MayKeepPage(page)) {
    body = text::ToCp936(runner.Render(*pageTemplate, board, sessionSets).Joined());
  } else {
    const std::string key = PageKey(page, sitePath, board);
    const std::uint64_t applicationSets = application_->setCount();
    std::vector<std::string> liveOutputs;
    auto kept = pages_.Find(key, *pageTemplate, applicationSets);
    if (kept) {
      keptAnswers_.fetch_add(1, std::memory_order_relaxed);
      if (page.views) {
        for (const auto& view : kept->views) page.views->Count(view);
      }
      for (const auto& piece : kept->pieces) {
        if (piece.liveTag != PageCache::kNoTag) {
          liveOutputs.push_back(runner.RenderTag(pageTemplate->tags()[piece.liveTag], board));
        }
      }
    } else {
      host::TableReads reads;
      auto rendered = runner.Render(*pageTemplate, board, sessionSets);
      auto entry = std::make_shared<PageCache::Entry>();
      entry->source = pageTemplate;
      entry->epoch = epoch;
      // Besides what its tags read: the catalogue that chose the tags and the board the page is of.
      auto tables = reads.Tables();
      tables.insert(tables.end(), {"board", "controls", "controlsclass"});
      entry->tables = changes_.IdsOf(tables);
      entry->applicationSets = applicationSets;
      entry->pieces.reserve(rendered.parts.size());
      for (const auto& part : rendered.parts) entry->pieces.push_back({text::ToCp936(part.text), part.liveTag});
      liveOutputs = std::move(rendered.liveOutputs);
      entry->views = std::move(rendered.keptViews);
      pages_.Store(key, entry);
      kept = std::move(entry);
    }
    std::size_t size = 0;
    for (const auto& piece : kept->pieces) size += piece.bytes.size();
    for (const auto& output : liveOutputs) size += output.size();  // no longer in CP936 than in UTF-8
    body.reserve(size);
    std::size_t live = 0;
    for (const auto& piece : kept->pieces) {
      body += piece.bytes;
      if (piece.liveTag != PageCache::kNoTag) body += text::ToCp936(liveOutputs[live++]);
    }
  }
  // A code serves one check: a browser going back to a form after a wrong code
  // must fetch the page, and with it a new picture, rather than show its copy.
  if (body.find(VerificationImage::kPath) != std::string::npos) page.noStore = true;
  // What the tags wrote to the response comes before the page.
  const std::string& written = page.context.response->body();
  page.rawBody = written.empty() ? std::move(body) : text::ToCp936(written) + body;
  return true;
}

}  // namespace zefra::server
