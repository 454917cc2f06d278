/*
 * Fixtures and helpers for driving the site server over HTTP in tests. ServedSite seeds a
 * temporary site database and CP936 files, then starts a SiteServer through Restart, which writes
 * fresh settings and replaces the server on each call. LoggedInSite adds a login cookie and form
 * token, fetched in SetUp. Free functions build urlencoded and multipart CP936 bodies, log in, and
 * pull cookies or tokens out of answers. LogCapture, RawClient and PlainServedSite cover log
 * lines, raw socket behaviour and serving an existing folder with a fixed verification code.
 */
#include "tests/server/served_site.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/site_schema.h"
#include "common/tag_catalogue.h"
#include "host/data/connection.h"
#include "host/text.h"
#include "server/http/request_decoding.h"
#include "server/session/session_store.h"
#include "server/site/verification_image.h"
#include "tests/support/http_probe.h"

namespace fs = std::filesystem;

namespace zefra::testing {

// The site is seeded before the first start: the tag catalogue, two boards, site mod 77 (the
// folder of the main/77 stylesheet written below) and two controls used by the home page's tags.
ServedSite::ServedSite() {
  auto& db = *site.connection();
  SeedTagCatalogue(db);
  db.ExecuteScript(
      "INSERT INTO Board (BoardId, BoardName, BoardType, BoardFloat, ProRanked, IsIndex) VALUES "
      "('1','首页','PageFile','0',1,1),('2','新闻中心','NewsInfo','0',2,0);"
      "UPDATE SysInfo SET SiteModId='77' WHERE SId='0';"
      "INSERT INTO Controls (ControlsId, ControlsName, ColtrolsType, ColtrolsTypeSec, ParametersArry, useArea) "
      "VALUES ('1','导航','Board','GetSiteBoard','SysWidth=\"500\" NoSuchThing=\"x\" ','0'),"
      "('2','未建标签','Test','Missing','','0');"
      "INSERT INTO ControlsClass (coltrolsId, ColtrolsType, ColtrolsTypeSec, ColtrolsTypeSecName, ClassName, "
      "ClassFunction, ClassType) VALUES ('900','Test','Missing','test','WebFunction','c_NoSuchTag','0');");
  // Board 2's NewsInfo tables must exist before its category row is inserted into ns_Board2.
  CreateModuleTables(db, "2", "NewsInfo");
  db.ExecuteScript("INSERT INTO ns_Board2 (BoardId, BoardName, parentId) VALUES ('31','公司新闻','0');");
  const fs::path root = site.root();
  // The home page mixes an ASP expression, a file include and three tags; tag #3 has no Controls
  // row.
  WriteCp936(root / "1" / "Default.asp",
             "<html><%= Response.Write(\"never\") %><body>"
             "<!--#include file=\"top.inc\"-->"
             "{<zzjz>导航#1</zzjz>}|{<zzjz>未建标签#2</zzjz>}|{<zzjz>没有这个#3</zzjz>}</body></html>");
  WriteCp936(root / "1" / "top.inc", "<div id=top>顶部</div>");
  WriteCp936(root / "2" / "Default.asp", "<p>新闻首页</p><!--#include virtual=\"/include/foot.inc\"-->");
  WriteCp936(root / "2" / "NewsDetail.asp", "<p>新闻详细</p>");
  WriteCp936(root / "include" / "foot.inc", "<p>页脚</p>");
  WriteCp936(root / "main" / "77" / "css" / "site.css", "body{}");
  WriteCp936(root / "bak" / "site.zip", "secret");

  // The hash must exist before Restart, which copies it into every settings file it saves.
  passwordHash_ = QuickPasswordHash("right-password");
  // An adjust that changes nothing, so the first start uses the default settings.
  Restart([](host::SiteConfig&) {});
}

void ServedSite::AddGuestbook() {
  auto& db = *site.connection();
  db.ExecuteScript(
      "INSERT INTO Board (BoardId, BoardName, BoardType, ProRanked, IsIndex) VALUES ('16','在线留言','GuestInfo',3,0);"
      "INSERT INTO Controls (ControlsId, ControlsName, ColtrolsType, ColtrolsTypeSec, ParametersArry, useArea) "
      "VALUES ('5','发表留言','GuestInfo','Post','','0');");
  CreateModuleTables(db, "16", "GuestInfo");
  WriteCp936(site.root() / "16" / "Default.asp", "<html>{<zzjz>发表留言#5</zzjz>}</html>");
}

ServedSite::~ServedSite() {
  // The server is stopped in the body, so its threads end before `site` and its files are
  // destroyed.
  if (server) server->Stop();
}

void ServedSite::Restart(const std::function<void(host::SiteConfig&)>& adjust, std::size_t maxBodyBytes,
                         int listenPort) {
  // The old server is stopped and released before new settings are saved and another server is
  // made.
  if (server) server->Stop();
  server.reset();
  host::SiteConfig config;
  config.siteRoot = site.root().string();
  config.cookieSecret = TestHost::kSecretHex;
  config.adminPasswordHash = passwordHash_;
  // adjust runs after the defaults are set, so it can override even the secret or the password
  // hash.
  adjust(config);
  config.Save();
  server::HttpServerOptions options;
  options.port = listenPort;
  options.threads = 4;
  options.maxBodyBytes = maxBodyBytes;
  // maxStreams is read only here, so a change to it takes effect at the next Restart.
  options.maxStreams = maxStreams;
  server = std::make_unique<server::SiteServer>(site.root().string(), options);
  server->Start();
  // port is read back from the server, which matters when listenPort is 0.
  port = server->port();
}

std::string ServedSite::SignedCookie(const std::string& name, const std::string& value) {
  host::CookieSigner signer(TestHost::kSecretHex);
  // Signed with the same secret that Restart writes into the settings.
  return "Cookie: " + name + "=" + signer.Sign(name, value);
}

std::string QuickPasswordHash(const std::string& password) {
  char hash[crypto_pwhash_STRBYTES];
  // EXPECT rather than a throw: a failure is recorded, but a string is still returned.
  EXPECT_GE(sodium_init(), 0);
  EXPECT_EQ(crypto_pwhash_str(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN),
            0);
  return hash;
}

std::string LoggedIn(int port, const std::string& password) {
  auto answer = HttpPost(port, "/manager/default.asp", "password=" + password);
  for (const auto& line : answer.all("set-cookie")) {
    // Only the name=value part before the first ';' is kept, dropping attributes such as Path.
    if (line.rfind("Manager=", 0) == 0) return "Cookie: " + line.substr(0, line.find(';'));
  }
  ADD_FAILURE() << "no login cookie";
  return {};
}

std::string FormToken(int port, const std::string& cookie) {
  const std::string page = HttpGet(port, "/manager/index.asp", {cookie}).body;
  const std::string mark = "name=\"ManagerToken\" value=\"";
  const auto at = page.find(mark);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no form token on the back office's home page";
    return {};
  }
  const auto start = at + mark.size();
  // The token runs to the next quote after its start; a missing quote yields the rest of the page.
  return page.substr(start, page.find('"', start) - start);
}

void LoggedInSite::SetUp() {
  cookie = LoggedIn(port);
  token = FormToken(port, cookie);
}

HttpProbeAnswer LoggedInSite::Post(const std::string& path, FormFields fields, bool withToken) {
  // fields is taken by value, so adding the token leaves the caller's list unchanged.
  if (withToken) fields.emplace_back("ManagerToken", token);
  return HttpPost(port, path, Encode(fields), {cookie, "Content-Type: application/x-www-form-urlencoded"});
}

std::string LoggedInSite::Followed(const HttpProbeAnswer& answer) {
  const std::string location = answer.header("location");
  EXPECT_FALSE(location.empty()) << "status " << answer.status;
  // Follows a single redirect only, carrying the login cookie.
  return PageText(HttpGet(port, location, {cookie}));
}

std::string LoggedInSite::Value(const std::string& sql) {
  auto value = site.connection()->QueryValue(sql);
  return value && !value->isNull() ? value->toText() : std::string("(none)");
}

std::string LoggedInSite::Encode(const FormFields& fields) { return FormBody(fields); }

std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    // Names are appended unencoded; only values are converted to CP936 and percent-encoded.
    body += name + "=" + server::PercentEncode(text::ToCp936(value), false);
  }
  return body;
}

namespace {
constexpr const char* kBoundary = "ZefraTestBoundary7MA4YWxk";
}  // namespace

const std::string kMultipartType = "Content-Type: multipart/form-data; boundary=" + std::string(kBoundary);

std::string Multipart(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileName,
                      const std::string& bytes, const std::string& fileField) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // Each part is a boundary line, a disposition header, a blank line, the value and a CRLF.
    body += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
            text::ToCp936(value) + "\r\n";
  }
  // The file part is always appended, even when fileName and bytes are empty, which gives an empty
  // filename as when no file is chosen.
  body += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" + fileField +
          "\"; filename=\"" + text::ToCp936(fileName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
          bytes + "\r\n";
  // The closing boundary carries the trailing "--".
  return body + "--" + std::string(kBoundary) + "--\r\n";
}

std::string PageText(const HttpProbeAnswer& answer) { return text::FromCp936(answer.body); }

LogCapture::LogCapture() {
  // The sink may be called from server threads, hence the lock; only the line text is kept, not
  // its level.
  host::SetLogSink([this](host::LogLevel, std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

// Clearing the sink means the lambda holding `this` is not called after this object is gone.
LogCapture::~LogCapture() { host::SetLogSink({}); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::contains(const std::string& piece) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line.find(piece) != std::string::npos) return true;
  }
  return false;
}

RawClient::RawClient(int port, const char* fromAddress) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, fromAddress, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a bind or connect failure the socket is closed and fd_ reset to -1, which connected()
  // reports.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE, so the call fails and send returns
    // false instead; partial sends loop until every byte is out.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string RawClient::readAll(double seconds) {
  std::string out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buf[65536];
  // Stops on timeout, on poll error or timeout, or when recv returns 0 or fails, which marks the
  // connection closed; the remaining time is recomputed each round so the total wait stays within
  // `seconds`.
  while (!closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
    } else {
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  return out;
}

bool RawClient::closedByServer() {
  char buf[4096];
  while (!closed_) {
    // Non-blocking reads drain pending data: 0 means the peer closed, EAGAIN means open with
    // nothing pending, and any other error also counts as closed.
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
    break;
  }
  return closed_;
}

void RaiseOpenFileLimit(std::size_t count) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= count) return;
  // Only the soft limit is raised, capped at the hard limit unless that is unlimited; e.g. count
  // 4096 with a hard limit of 1024 gives 1024.
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? count : std::min<rlim_t>(count, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

PlainServedSite::PlainServedSite(const fs::path& root, int listenPort) {
  server::HttpServerOptions options;
  options.port = listenPort;
  server_ = std::make_unique<server::SiteServer>(root.string(), options);
  server_->Start();
  // From here on every verification picture draws kCode; the destructor sets the source back to
  // empty.
  server::VerificationImage::SetCodeSource([] { return std::string(kCode); });
}

PlainServedSite::~PlainServedSite() {
  Stop();
  server::VerificationImage::SetCodeSource({});
}

void PlainServedSite::Stop() { server_->Stop(); }

std::string PlainServedSite::VisitorWithCode() const {
  // The picture request both starts the session and stores kCode in it.
  return SessionCookie(HttpGet(port(), "/include/Radcode.asp"));
}

std::string SessionCookie(const HttpProbeAnswer& answer) {
  for (const auto& line : answer.all("set-cookie")) {
    // Only the first matching Set-Cookie is used, reduced to its name=value part.
    if (line.rfind(server::SessionStore::kCookieName, 0) == 0) return "Cookie: " + line.substr(0, line.find(';'));
  }
  return {};
}

void AddQuestionnaireBoard(const fs::path& root) {
  // Opens database/site.db under root directly, not through a served site.
  auto db = host::Connection::Create((root / "database" / "site.db").string());
  db->ExecuteScript(
      "INSERT INTO Board (BoardId, BoardName, BoardType, IsDisplay, BoardFloat, ProRanked, IsIndex) VALUES "
      "('22', '互动', 'PageFile', '显示', '0', 22, 0);"
      "INSERT INTO Controls (ControlsId, ControlsName, ColtrolsType, ColtrolsTypeSec, ParametersArry, useArea) "
      "VALUES ('23', '问卷调查', 'OnlineOrd', 'QuestionNaire', 'QuestionId=\"Q1\" ', '0');"
      "INSERT INTO Controls_QuestionNaire (QuestionId, Title, qType) VALUES ('Q1', '您从哪里知道我们', '0');"
      "INSERT INTO Controls_QuestionNaire_Detail (QuestionId, qDetailId, qContent, paixu) VALUES "
      "('Q1', 'Q1a', '朋友介绍', 1), ('Q1', 'Q1b', '网上搜索', 2);");
  WriteCp936(root / "22" / "Default.asp", "<html>{<zzjz>问卷调查#23</zzjz>}{<zzjz>会员登录#4</zzjz>}</html>");
}

void WriteCp936(const fs::path& file, const std::string& utf8) {
  fs::create_directories(file.parent_path());
  // Binary mode writes the CP936 bytes without newline translation, replacing any earlier content.
  std::ofstream(file, std::ios::binary) << text::ToCp936(utf8);
}

}  // namespace zefra::testing
