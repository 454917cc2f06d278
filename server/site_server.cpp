/*
 * Answers every HTTP request for one site folder. Handle normalises the path, refuses forbidden or
 * malformed ones, and builds the request's host objects in MakePage. Route then tries, in order,
 * the message pages, the back-office guard, static ".shtml" addresses, rewritten ".aspx"
 * addresses, board addresses, ".asp" pages and plain files, and ends with a 404 page. Pages run
 * through PageRunner on a database connection kept per thread. Answer turns the finished Page into
 * the HTTP response, with the body converted to CP936, signed cookies and, for a new session, the
 * session cookie.
 */
#include "server/site_server.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/site_path.h"
#include "host/text.h"
#include "server/content_types.h"
#include "server/message_pages.h"
#include "server/request_decoding.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

// Splits on '/' and drops empty pieces, so "//a//b/" gives {"a", "b"}, and "" or "/" gives
// nothing.
std::vector<std::string> Segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Compares without regard to case; false whenever the text is shorter than the suffix.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Reads the whole file in binary mode, so bytes pass untranslated.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A function-local mutex keeps lines from concurrent requests from interleaving. The time is cut
// to three decimals: 12.34567 ms becomes 12345 and prints as 12.345.
void LogRequest(const HttpRequest& request, int status, std::chrono::steady_clock::time_point started) {
  static std::mutex logMutex;
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::lock_guard lock(logMutex);
  std::cout << request.method << " " << request.rawPath << (request.queryString.empty() ? "" : "?")
            << request.queryString << " " << status << " " << static_cast<long>(ms * 1000) / 1000.0 << "ms"
            << std::endl;
}

// One module kind's request keys and pages, as its addresses carry them.
struct ModuleAddresses {
  // Matched against the Board table's BoardType by ModuleOfType.
  const char* boardType;
  const char* rewrittenPrefix;  // "NewsDetail_NewsId_"
  const char* categoryKey;      // "NewsBoardId"
  const char* detailPage;       // "NewsDetail.asp"
  const char* recordKey;        // "NewsId"
  const char* categoryTable;    // "ns_Board"
  // A base name only: ServeRewritten appends the board id to form the real table name.
  const char* recordTable;      // "NewsList"
};

// ServeRewritten scans these in order and takes the first one whose rewrittenPrefix starts the
// address.
const ModuleAddresses kModules[] = {
    {"NewsInfo", "NewsDetail_NewsId_", "NewsBoardId", "NewsDetail.asp", "NewsId", "ns_Board", "NewsList"},
    {"ProsInfo", "ProsDetail_ProId_", "ProBoardId", "ProsDetail.asp", "ProId", "ProBoard", "ProList"},
    {"FileInfo", "FileDetail_ProId_", "ProBoardId", "FileDetail.asp", "ProId", "FileBoard", "FileList"},
    {"GuestInfo", "GuestDetail_GuestId_", "GuestBoardId", "GuestDetail.asp", "GuestId", "GuestBoard", "GuestList"},
};

// Null for a board type that none of kModules names.
const ModuleAddresses* ModuleOfType(std::string_view type) {
  for (const auto& m : kModules) {
    if (type == m.boardType) return &m;
  }
  return nullptr;
}

}  // namespace

// rawBody, when set, is sent instead of whatever the page wrote to the response. status and
// contentType go to the answer as they stand.
struct SiteServer::Page {
  host::HostContext context;
  std::string sessionId;
  bool newSession = false;
  int status = 200;
  std::string contentType = "text/html; charset=gb2312";
  std::optional<std::string> rawBody;  // a file's bytes, sent as they are
};

// signer_ reads config_->cookieSecret, so config_ must be built first, which the member order in
// the class gives.
SiteServer::SiteServer(const std::string& siteRoot, HttpServerOptions options)
    : config_(std::make_shared<host::SiteConfig>(host::SiteConfig::Load(siteRoot))),
      application_(std::make_shared<host::Application>()),
      signer_(config_->cookieSecret),
      http_(std::move(options), [this](const HttpRequest& r) { return Handle(r); }) {
  // No site database means no server at all: construction throws.
  if (!fs::exists(config_->siteDatabasePath())) throw Error("no site database at " + config_->siteDatabasePath());
}

// One connection per thread and database path, opened on first use and kept for the thread's life,
// so threads never share a connection.
host::ConnectionPtr SiteServer::ThreadConnection() {
  thread_local std::unordered_map<std::string, host::ConnectionPtr> connections;
  auto& connection = connections[config_->siteDatabasePath()];
  if (!connection) {
    connection = std::make_shared<host::Connection>();
    connection->Open(config_->siteDatabasePath());
  }
  return connection;
}

// Backslashes become slashes and the piece is split again, so "a\..\b" is still caught as "..".
// Any "." or ".." segment, or a NUL byte, gives nullopt. An empty result is "/", and a trailing
// slash is kept: "/a//b\c/" becomes "/a/b/c/".
std::optional<std::string> SiteServer::NormalisePath(const std::string& path) const {
  std::string clean;
  for (const auto& segment : Segments(text::SanitizeUtf8(path))) {
    std::string s = segment;
    for (char& c : s) {
      if (c == '\\') c = '/';
    }
    for (const auto& part : Segments(s)) {
      if (part == ".." || part == "." || part.find('\0') != std::string::npos) return std::nullopt;
      clean += "/" + part;
    }
  }
  if (clean.empty()) return std::string("/");
  if (!path.empty() && path.back() == '/') clean += "/";
  return clean;
}

// "database" and "bak" are blocked as the first segment, with everything below them. site.toml and
// ".tmp" names are blocked only at the top level.
bool SiteServer::IsForbidden(const std::string& path) const {
  auto parts = Segments(path);
  if (parts.empty()) return false;
  const std::string& first = parts.front();
  if (EqualsNoCase(first, "database") || EqualsNoCase(first, "bak")) return true;
  if (parts.size() == 1 && (EqualsNoCase(first, "site.toml") || EndsWithNoCase(first, ".tmp"))) return true;
  return false;
}

// Query fields are always read, form fields only on POST. The body is parsed as multipart when
// Content-Type carries a boundary and as URL-encoded otherwise. Decoding is UTF-8 when
// Content-Type names it. The session cookie selects the session, and every other cookie goes
// through signer_.Accept.
SiteServer::Page SiteServer::MakePage(const HttpRequest& http, const std::string& path) {
  Page page;
  auto request = std::make_shared<host::Request>();
  const std::string contentType = http.header("Content-Type");
  const bool utf8 = NamesUtf8(contentType);
  for (auto& [k, v] : ParseUrlEncoded(http.queryString, utf8)) request->addQuery(std::move(k), std::move(v));
  const std::string boundary = BoundaryOf(contentType);
  auto form = boundary.empty() ? ParseUrlEncoded(http.body, utf8) : ParseMultipart(http.body, boundary, utf8);
  if (http.method == "POST") {
    for (auto& [k, v] : form) request->addForm(std::move(k), std::move(v));
  }
  std::string sessionId;
  for (auto& [name, wire] : ParseCookieHeader(http.header("Cookie"))) {
    if (name == SessionStore::kCookieName) {
      sessionId = wire;
    } else {
      signer_.Accept(*request, name, wire);
    }
  }
  request->setServerVariable("URL", path);
  request->setServerVariable("QUERY_STRING", http.queryString);
  request->setServerVariable("REMOTE_ADDR", http.remoteAddress);
  std::string hostHeader = http.header("Host");
  request->setServerVariable("HTTP_HOST", hostHeader);
  // The Host header without its port: "host:8080" gives "host".
  request->setServerVariable("SERVER_NAME", hostHeader.substr(0, hostHeader.find(':')));
  request->setServerVariable("REQUEST_METHOD", http.method);

  // found.isNew makes Answer send the session cookie for this id.
  auto found = sessions_.Acquire(sessionId);
  page.sessionId = found.id;
  page.newSession = found.isNew;
  page.context.application = application_;
  // Each request gets its own Server object over a shared read-only view of the config.
  page.context.server = std::make_shared<host::Server>(std::shared_ptr<const host::SiteConfig>(config_));
  page.context.session = found.session;
  page.context.request = std::move(request);
  page.context.response = std::make_shared<host::Response>();
  return page;
}

HttpResponse SiteServer::Handle(const HttpRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  HttpResponse answer;
  auto path = NormalisePath(request.path);
  // A path that cannot be normalised is answered 400 and a forbidden one 403. Neither reaches
  // MakePage, so neither creates a session.
  if (!path || IsForbidden(*path)) {
    answer.status = path ? 403 : 400;
    answer.body = path ? "Forbidden\n" : "Bad request\n";
    answer.setHeader("Content-Type", "text/plain; charset=utf-8");
  } else {
    Page page = MakePage(request, *path);
    // The binding stays in scope until after Answer, covering routing and building the answer.
    host::ContextBinding binding(page.context);
    try {
      Route(page, *path);
    } catch (const host::ResponseEnd&) {
    } catch (const std::exception& e) {
      std::cerr << "page " << *path << ": " << e.what() << "\n";
      page.status = 500;
      page.rawBody = "Internal server error\n";
      page.contentType = "text/plain; charset=utf-8";
    }
    answer = Answer(page);
  }
  LogRequest(request, answer.status, started);
  return answer;
}

void SiteServer::Route(Page& page, const std::string& path) {
  auto& request = *page.context.request;
  auto& response = *page.context.response;
  // Message pages come first, so the back-office guard below never applies to them.
  if (MessagePages::Render(path, *config_, request, response)) return;
  // The prefix test ignores case, so "/MANAGER/x.asp" is guarded too. The redirect hands the asked
  // path back as FromUrl.
  if (ToLowerAscii(path).rfind("/manager/", 0) == 0) {
    if (request.Cookie("Manager").empty()) {
      response.Redirect("/manager/default.asp?FromUrl=" + path);
      return;
    }
  }
  // The .shtml and .aspx forms are tried before board addresses, and each returns false for
  // addresses it does not own.
  if (ServeStaticAddress(page, path) || ServeRewritten(page, path) || ServeBoardAddress(page, path)) return;
  // Board id of an .asp page: "/main/<mod>/Page/<board>/x.asp" gives parts[3], "/<board>/x.asp"
  // gives parts[0], and a top-level "/x.asp" gives none, so BoardOf returns an empty board.
  if (EndsWithNoCase(path, ".asp")) {
    auto parts = Segments(path);
    std::string boardId;
    if (parts.size() >= 4 && EqualsNoCase(parts[0], "main") && EqualsNoCase(parts[2], "Page")) {
      boardId = parts[3];
    } else if (parts.size() >= 2) {
      boardId = parts[0];
    }
    // When the .asp file is absent, the path falls through to ServeFile and then to 404.
    if (ServeAsp(page, path, BoardOf(boardId))) return;
  }
  if (ServeFile(page, path)) return;
  page.status = 404;
  response.Write("<html><body><h3>404</h3><p>" + host::Server::HTMLEncode(path) + " was not found.</p></body></html>");
}

// The board is empty for an id that is not a module id or names no Board row. The id is quoted
// with QuoteSqlText before it enters the query.
PageRunner::Board SiteServer::BoardOf(const std::string& boardId) {
  PageRunner::Board board;
  if (!IsModuleId(boardId)) return board;
  Common_Class common;
  common.setConnection(ThreadConnection());
  auto rs = common.OpenRecordset("Select BoardId, BoardType from Board Where BoardId=" +
                                 host::QuoteSqlText(boardId));
  if (!rs->EOF_()) board = {rs->Field("BoardId").toText(), rs->Field("BoardType").toText()};
  return board;
}

// Read from SysInfo's row with SId '0'; empty when that row is missing.
std::string SiteServer::SiteModId() {
  Common_Class common;
  common.setConnection(ThreadConnection());
  auto rs = common.OpenRecordset("Select SiteModId from SysInfo Where SId='0'");
  return rs->EOF_() ? std::string() : rs->Field("SiteModId").toText();
}

// Records in the session what the page shows: SiteBoardId for the board, page_c_ID for a category
// and page_ID for a record. Within each list, a later key that is present overwrites an earlier
// one.
void SiteServer::KeepPageSession(Page& page, const PageRunner::Board& board) {
  auto& request = *page.context.request;
  auto& session = *page.context.session;
  if (!board.id.empty()) session.Set("SiteBoardId", board.id);
  for (const char* key : {"NewsBoardId", "ProBoardId", "GuestBoardId"}) {
    if (!request.Item(key).empty()) session.Set("page_c_ID", request.Item(key));
  }
  for (const char* key : {"NewsInfoContent", "ProsInfoContent"}) {
    const std::string value = request.Item(key);
    const auto i = value.find('i');
    // The id follows the first 'i': "n12i34" stores "34". Nothing is stored when 'i' is absent or
    // last.
    if (i != std::string::npos && i + 1 < value.size()) session.Set("page_c_ID", value.substr(i + 1));
  }
  for (const char* key : {"NewsId", "ProId", "GuestId"}) {
    if (!request.Item(key).empty()) session.Set("page_ID", request.Item(key));
  }
}

// Returns false only when the mapped file is not a regular file, letting the caller try other
// forms. Otherwise the session is updated and the page's output is appended to the response.
bool SiteServer::ServeAsp(Page& page, const std::string& sitePath, const PageRunner::Board& board) {
  std::string physical = page.context.server->MapPath(sitePath);
  if (!fs::is_regular_file(physical)) return false;
  KeepPageSession(page, board);
  PageRunner runner(ThreadConnection());
  page.context.response->Write(runner.Run(sitePath, board));
  return true;
}

// "/", "/<BoardId>" and "/<BoardId>/": the board's own Default.asp.
bool SiteServer::ServeBoardAddress(Page& page, const std::string& path) {
  // "/" takes the first index board by ProRanked, then BoardId, or the root Default.asp with no
  // board when there is none. A single segment must be a module id with a Board row.
  auto parts = Segments(path);
  std::string boardId;
  if (parts.empty()) {
    Common_Class common;
    common.setConnection(ThreadConnection());
    auto rs = common.OpenRecordset("Select BoardId from Board Where IsIndex=1 Order By ProRanked ,BoardId");
    if (rs->EOF_()) return ServeAsp(page, "/Default.asp", {});
    boardId = rs->Field("BoardId").toText();
  } else if (parts.size() == 1 && IsModuleId(parts[0])) {
    boardId = parts[0];
  } else {
    return false;
  }
  auto board = BoardOf(boardId);
  if (board.id.empty()) return false;
  return ServeAsp(page, "/" + board.id + "/Default.asp", board);
}

// Link mode "2": rendered like the dynamic page they stand for and kept under "/aspx/".
bool SiteServer::ServeRewritten(Page& page, const std::string& path) {
  // Handles "/<prefix><board>_<id>.aspx" and "/<board>.aspx". A cached copy at /aspx/<name>.html
  // is sent as it is when present.
  auto parts = Segments(path);
  if (parts.size() != 1 || !EndsWithNoCase(parts[0], ".aspx")) return false;
  const std::string name = parts[0].substr(0, parts[0].size() - 5);
  const std::string cacheSitePath = "/aspx/" + name + ".html";
  const std::string cacheFile = page.context.server->MapPath(cacheSitePath);
  if (fs::is_regular_file(cacheFile)) {
    page.rawBody = ReadBytes(cacheFile);
    return true;
  }
  std::string target;
  PageRunner::Board board;
  auto& request = *page.context.request;
  for (const auto& m : kModules) {
    if (name.rfind(m.rewrittenPrefix, 0) != 0) continue;
    std::string rest = name.substr(std::strlen(m.rewrittenPrefix));
    // The last underscore splits board from id: "NewsDetail_NewsId_B1_7" gives board "B1" and id
    // "7".
    auto underscore = rest.rfind('_');
    // A name that matches a prefix but fails here returns false; later modules and the plain board
    // form are not tried.
    if (underscore == std::string::npos) return false;
    board = BoardOf(rest.substr(0, underscore));
    const std::string id = rest.substr(underscore + 1);
    if (board.id.empty() || !IsModuleId(id)) return false;
    // Categories and records share the address form; a record id wins.
    Common_Class common;
    common.setConnection(ThreadConnection());
    // The record table is recordTable plus the board id, "NewsList" plus "B1" for example.
    const bool isRecord = !common
                               .OpenRecordset(std::string("Select ") + m.recordKey + " from " + m.recordTable +
                                              board.id + " Where " + m.recordKey + "=" + host::QuoteSqlText(id))
                               ->EOF_();
    target = "/" + board.id + "/" + (isRecord ? m.detailPage : "Default.asp");
    // The id is added as a query field, so the page reads it as if the dynamic address had been
    // asked for.
    request.addQuery(isRecord ? m.recordKey : m.categoryKey, id);
    break;
  }
  if (target.empty() && IsModuleId(name)) {
    board = BoardOf(name);
    if (board.id.empty()) return false;
    target = "/" + board.id + "/Default.asp";
  }
  if (target.empty() || !ServeAsp(page, target, board)) return false;
  // Only a plain 200 answer is cached, in the same CP936 bytes Answer would send. The file is
  // written to ".tmp" first and renamed, so the cache file appears whole.
  if (!page.context.response->redirect() && page.status == 200) {
    fs::create_directories(fs::path(cacheFile).parent_path());
    const std::string temp = cacheFile + ".tmp";
    std::ofstream(temp, std::ios::binary) << text::ToCp936(page.context.response->body());
    fs::rename(temp, cacheFile);
  }
  return true;
}

// Link mode "3": the static files of generation, or the dynamic page when missing.
bool SiteServer::ServeStaticAddress(Page& page, const std::string& path) {
  // "/<board>.shtml" maps to default.html. "/<board>/b_<id>.shtml" maps to l_<id>.html for a
  // category, and "d_<id>" maps to c_<id>.html for a record. Files are looked for under
  // /main/<SiteModId>/Page/<board>/, and the dynamic page is run when they are missing.
  auto parts = Segments(path);
  if (parts.empty() || parts.size() > 2 || !EndsWithNoCase(parts.back(), ".shtml")) return false;
  const std::string last = parts.back().substr(0, parts.back().size() - 6);
  const std::string boardId = parts.size() == 1 ? last : parts[0];
  auto board = BoardOf(boardId);
  if (board.id.empty()) return false;
  std::string staticName, dynamicPage;
  auto& request = *page.context.request;
  const auto* module = ModuleOfType(board.type);
  if (parts.size() == 1) {
    staticName = "default.html";
    dynamicPage = "/" + board.id + "/Default.asp";
  } else {
    const bool category = last.rfind("b_", 0) == 0;
    const bool record = last.rfind("d_", 0) == 0;
    // A bare "b_" or "d_" yields an empty id.
    const std::string id = last.size() > 2 ? last.substr(2) : "";
    // Category and record forms need a board of a known module kind; a plain board accepts only
    // the single-segment form.
    if (!module || (!category && !record) || !IsModuleId(id)) return false;
    staticName = (category ? "l_" : "c_") + id + ".html";
    dynamicPage = "/" + board.id + "/" + (category ? "Default.asp" : module->detailPage);
    request.addQuery(category ? module->categoryKey : module->recordKey, id);
  }
  const std::string modId = SiteModId();
  if (IsModuleId(modId)) {
    const std::string file = page.context.server->MapPath("/main/" + modId + "/Page/" + board.id + "/" + staticName);
    if (fs::is_regular_file(file)) {
      page.rawBody = ReadBytes(file);
      return true;
    }
  }
  return ServeAsp(page, dynamicPage, board);
}

// A path MapPath refuses is answered 403 here rather than left to 404. A directory serves the
// first of Default.asp, index.html and default.html that it holds. An .asp index runs with no
// board, and the others are served by recursion.
bool SiteServer::ServeFile(Page& page, const std::string& path) {
  std::string physical;
  try {
    physical = page.context.server->MapPath(path);
  } catch (const Error&) {
    page.status = 403;
    page.rawBody = "Forbidden\n";
    page.contentType = "text/plain; charset=utf-8";
    return true;
  }
  if (fs::is_directory(physical)) {
    for (const char* index : {"Default.asp", "index.html", "default.html"}) {
      if (fs::is_regular_file(fs::path(physical) / index)) {
        // path is never empty here, since NormalisePath yields at least "/".
        std::string base = path.back() == '/' ? path : path + "/";
        return EndsWithNoCase(index, ".asp") ? ServeAsp(page, base + index, {}) : ServeFile(page, base + index);
      }
    }
    return false;
  }
  if (!fs::is_regular_file(physical)) return false;
  page.rawBody = ReadBytes(physical);
  // The content type comes from the physical file's name.
  page.contentType = ContentTypeOf(physical);
  return true;
}

HttpResponse SiteServer::Answer(Page& page) {
  auto& response = *page.context.response;
  HttpResponse answer;
  answer.status = page.status;
  // A redirect takes precedence over any body and status: 302, with the CP936 location
  // percent-encoded.
  if (response.redirect()) {
    answer.status = 302;
    answer.setHeader("Location", PercentEncode(text::ToCp936(*response.redirect()), true));
  } else {
    answer.body = page.rawBody ? std::move(*page.rawBody) : text::ToCp936(response.body());
    answer.setHeader("Content-Type", page.contentType);
  }
  // Each cookie value is signed. Names the signer protects also get HttpOnly.
  for (const auto& [name, cookie] : response.cookies()) {
    answer.headers.emplace_back("Set-Cookie", PercentEncode(name, false) + "=" +
                                                  PercentEncode(signer_.Sign(name, cookie.value), false) +
                                                  "; Path=/; SameSite=Lax" +
                                                  (host::CookieSigner::IsProtected(name) ? "; HttpOnly" : ""));
  }
  // The session cookie is sent only when MakePage created the session.
  if (page.newSession) {
    answer.headers.emplace_back("Set-Cookie", std::string(SessionStore::kCookieName) + "=" + page.sessionId +
                                                  "; Path=/; HttpOnly; SameSite=Lax");
  }
  answer.setHeader("X-Content-Type-Options", "nosniff");
  return answer;
}

}  // namespace zefra::server
