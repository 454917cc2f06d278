#include "server/site/site_addresses.h"

#include <filesystem>
#include <string_view>
#include <utility>

#include "common/board_kinds.h"
#include "common/site_schema.h"
#include "host/text.h"
#include "server/repository/board_repository.h"
#include "server/site/site_paths.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

// The site settings that Common_Class.getCookie falls back to reading from
// the visitor's cookies ("("SysInfo")("stat_IsOpen")", the link mode; the
// template id): a page rendered with them is this visitor's own.
bool SelectsSiteSettings(const host::Request& request) {
  for (const auto& [name, value] : request.cookies()) {
    if (ToLowerAscii(name).rfind("(\"sysinfo\")", 0) == 0) return true;
  }
  return false;
}

// The kind of a board whose categories and records have pages; null for other boards.
const BoardKind* ModuleKindOf(std::string_view boardType) {
  const BoardKind* kind = BoardKinds::Find(boardType);
  return kind && !kind->detailPage.empty() ? kind : nullptr;
}

// A kind's rewritten address name without its leading "/" ("NewsDetail_NewsId_"); empty when it has none.
std::string_view RewrittenName(const BoardKind& kind) {
  const std::string_view prefix = kind.links.rewrittenPrefix;
  return prefix.empty() ? prefix : prefix.substr(1);
}

}  // namespace

SiteAddresses::SiteAddresses(std::uint64_t aspxCacheBytes, ChangeWatch& changes, PageAssembly& assembly,
                             SiteFiles& files, std::function<host::ConnectionPtr()> connection)
    : changes_(changes),
      assembly_(assembly),
      files_(files),
      connection_(std::move(connection)),
      aspxCache_(aspxCacheBytes) {}

PageRunner::Board SiteAddresses::BoardOf(SitePage& page, const std::string& boardId) {
  if (!IsModuleId(boardId)) return {};
  auto found = boards_.Find(boardId, page.EpochOf(changes_), connection_());
  if (!found) return {};
  return {std::move(found->id), std::move(found->type)};
}

// "/", "/<BoardId>" and "/<BoardId>/": the board's own Default.asp.
bool SiteAddresses::ServeBoardAddress(SitePage& page, const std::string& path) {
  auto parts = SitePaths::Segments(path);
  std::string boardId;
  if (parts.empty()) {
    auto home = boards_.Home(page.EpochOf(changes_), connection_());
    if (!home) return assembly_.ServeAsp(page, "/Default.asp", {});
    boardId = std::move(*home);
  } else if (parts.size() == 1 && IsModuleId(parts[0])) {
    boardId = parts[0];
  } else {
    return false;
  }
  auto board = BoardOf(page, boardId);
  if (board.id.empty()) return false;
  return assembly_.ServeAsp(page, "/" + board.id + "/Default.asp", board);
}

// Link mode "2": rendered like the dynamic page they stand for. The page of a
// board, category or record that exists is kept under "/aspx/", which is
// keyed by the address alone: a page rendered from a query string, a posted
// form or the visitor's own settings cookies is neither read from it nor kept.
bool SiteAddresses::ServeRewritten(SitePage& page, const std::string& path) {
  auto parts = SitePaths::Segments(path);
  if (parts.size() != 1 || !EndsWithNoCase(parts[0], ".aspx")) return false;
  const std::string name = parts[0].substr(0, parts[0].size() - 5);
  if (!IsModuleId(name)) return false;
  auto& request = *page.context.request;
  const bool cacheable =
      page.http->queryString.empty() && page.http->method != "POST" && !SelectsSiteSettings(request);
  if (cacheable) {
    if (auto file = aspxCache_.Find(*page.context.server, name)) {
      return files_.SendFile(page, *file, "text/html; charset=gb2312");
    }
  }
  std::string target;
  bool known = false;
  PageRunner::Board board;
  for (const BoardKind* prefixKind : BoardKinds::All()) {
    const std::string_view prefix = RewrittenName(*prefixKind);
    if (prefix.empty() || name.rfind(prefix, 0) != 0) continue;
    std::string rest = name.substr(prefix.size());
    auto underscore = rest.rfind('_');
    if (underscore == std::string::npos) return false;
    board = BoardOf(page, rest.substr(0, underscore));
    const std::string id = rest.substr(underscore + 1);
    // The board's own kind decides: some tags link categories with another kind's prefix.
    const BoardKind* m = ModuleKindOf(board.type);
    if (board.id.empty() || !m || !IsModuleId(id)) return false;
    // Categories and records share the address form; a record id wins.
    const std::string recordKey(m->recordKey);
    const BoardRepository rows(connection_());
    const bool isRecord = rows.HasRecord(*m, board.id, id);
    known = isRecord || rows.HasCategory(*m, board.id, id);
    target = "/" + board.id + "/" + std::string(isRecord ? m->detailPage : "Default.asp");
    request.addQuery(isRecord ? recordKey : std::string(m->categoryKey), id);
    break;
  }
  if (target.empty()) {
    board = BoardOf(page, name);
    if (board.id.empty()) return false;
    known = true;
    target = "/" + board.id + "/Default.asp";
  }
  if (!assembly_.ServeAsp(page, target, board)) return false;
  const auto& response = *page.context.response;
  if (cacheable && known && page.status == 200 && page.rawBody && !response.redirect() && response.cookies().empty()) {
    aspxCache_.Store(*page.context.server, name, *page.rawBody);
  }
  return true;
}

// Link mode "3": the static files of generation, or the dynamic page when missing.
bool SiteAddresses::ServeStaticAddress(SitePage& page, const std::string& path) {
  auto parts = SitePaths::Segments(path);
  if (parts.empty() || parts.size() > 2 || !EndsWithNoCase(parts.back(), ".shtml")) return false;
  const std::string last = parts.back().substr(0, parts.back().size() - 6);
  const std::string boardId = parts.size() == 1 ? last : parts[0];
  auto board = BoardOf(page, boardId);
  if (board.id.empty()) return false;
  std::string staticName, dynamicPage;
  auto& request = *page.context.request;
  const BoardKind* module = ModuleKindOf(board.type);
  if (parts.size() == 1) {
    staticName = "default.html";
    dynamicPage = "/" + board.id + "/Default.asp";
  } else {
    const bool category = last.starts_with(BoardKinds::kStaticCategoryPrefix);
    const bool record = last.starts_with(BoardKinds::kStaticRecordPrefix);
    const std::size_t prefixSize =
        (category ? BoardKinds::kStaticCategoryPrefix : BoardKinds::kStaticRecordPrefix).size();
    const std::string id = category || record ? last.substr(prefixSize) : "";
    if (!module || (!category && !record) || !IsModuleId(id)) return false;
    staticName = (category ? "l_" : "c_") + id + ".html";
    dynamicPage = "/" + board.id + "/" + std::string(category ? "Default.asp" : module->detailPage);
    request.addQuery(std::string(category ? module->categoryKey : module->recordKey), id);
  }
  const std::string modId = TemplateInUse(*connection_());
  if (IsModuleId(modId)) {
    const std::string file = page.context.server->MapPath("/main/" + modId + "/Page/" + board.id + "/" + staticName);
    if (fs::is_regular_file(file)) return files_.SendFile(page, file, "text/html; charset=gb2312");
  }
  return assembly_.ServeAsp(page, dynamicPage, board);
}

// A page file of a board: "/<BoardId>/<page>.asp" or "/main/<ModId>/Page/<BoardId>/<page>.asp".
bool SiteAddresses::ServeAspAddress(SitePage& page, const std::string& path) {
  if (!EndsWithNoCase(path, ".asp")) return false;
  auto parts = SitePaths::Segments(path);
  std::string boardId;
  if (parts.size() >= 4 && EqualsNoCase(parts[0], "main") && EqualsNoCase(parts[2], "Page")) {
    boardId = parts[3];
  } else if (parts.size() >= 2) {
    boardId = parts[0];
  }
  return assembly_.ServeAsp(page, path, BoardOf(page, boardId));
}

}  // namespace zefra::server
