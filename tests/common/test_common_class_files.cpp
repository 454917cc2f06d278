/*
 * Tests the file and network helpers of Common_Class against a temporary site. It covers reading
 * and writing site files as CP936 with path letter case ignored, making folders, decoding bytes by
 * character set, and posting forms over HTTP. It also covers installing a template package from a
 * zip, fetched over FTP or taken from a local cache. The package tests share one FTP server made
 * per suite. Each case builds a fresh Scenario with its own site, cache folder and central
 * database, whose exSite rows decide between cache and download. Folder snapshots taken before and
 * after show that failures change nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/text.h"
#include "tests/support/free_port.h"
#include "tests/support/ftp_server.h"
#include "tests/support/http_test_server.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using namespace zefra;
using zefra::testing::FtpServer;
using zefra::testing::HttpTestReply;
using zefra::testing::HttpTestRequest;
using zefra::testing::HttpTestServer;
using zefra::testing::TempDir;
using zefra::testing::TempSite;
using zefra::testing::TestHost;

namespace {

// The text every failed install must end with, after its Err: message.
const char* const kRetryTail = ",<a href='Default_Bak.asp'>点击这里</a>重新下载<BR>";

// Reads raw bytes; a missing file gives an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the parent folders first, so a test can write a deep path in one call.
void WriteAll(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every file below `root` (the site database aside) with its contents.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    // Skips every path that begins with database, so database changes do not count as changes to
    // the site.
    if (relative.starts_with("database")) continue;
    // A folder gets a marker value, so an added empty folder also shows up as a difference.
    files[relative] = entry.is_regular_file() ? ReadAll(entry.path()) : "<folder>";
  }
  return files;
}

// Each test gets a fresh site, a host page rooted at it, and a Common_Class to call.
struct FilesTest : ::testing::Test {
  TempSite site;
  TestHost page{site.root().string()};
  Common_Class common;

  fs::path At(const std::string& relative) const { return site.root() / relative; }
};

}  // namespace

TEST_F(FilesTest, LoadFileReadsCp936TextAndGivesEmptyTextWithoutAFile) {
  WriteAll(At("main/Tpl/index.html"), text::ToCp936("<p>中文模板</p>\r\n"));
  WriteAll(At("empty.txt"), "");
  fs::create_directories(At("folder.html"));
  // The file is stored as CP936, and LoadFile returns decoded text. A path whose letter case
  // differs from the file on disk still finds it.
  EXPECT_EQ(common.LoadFile("/MAIN/tpl/INDEX.html"), "<p>中文模板</p>\r\n");
  EXPECT_EQ(common.LoadFile("/empty.txt"), "");
  EXPECT_EQ(common.LoadFile("/missing.txt"), "");
  // A missing file and a folder both read as empty text instead of raising.
  EXPECT_EQ(common.LoadFile("/folder.html"), "");
}

TEST_F(FilesTest, CreateFileWritesCp936WithALineBreakReplacingTheOldFile) {
  WriteAll(At("Skins/Page.html"), "an older and much longer text");
  // CreateFile adds \r\n and truncates the file, so the longer old text leaves no tail behind.
  common.CreateFile("/skins/page.html", "<b>新闻</b>");
  EXPECT_EQ(ReadAll(At("Skins/Page.html")), text::ToCp936("<b>新闻</b>\r\n"));
  // An empty Variant writes only the line break.
  common.CreateFile("/Skins/empty.html", Variant());
  EXPECT_EQ(ReadAll(At("Skins/empty.html")), "\r\n");
  // Nothing is left beside the files.
  EXPECT_EQ(Snapshot(At("Skins")).size(), 2u);
}

TEST_F(FilesTest, WriteFileBuildsAFileOfLines) {
  // Each call appends one line ending in \r\n, and /LOG.txt reaches the same file as /log.txt.
  common.WriteFile("/log.txt", "a");
  common.WriteFile("/LOG.txt", "b");
  common.WriteFile("/log.txt", "中");
  EXPECT_EQ(ReadAll(At("log.txt")), text::ToCp936("a\r\nb\r\n中\r\n"));
  EXPECT_EQ(common.LoadFile("/log.txt"), "a\r\nb\r\n中\r\n");
}

TEST_F(FilesTest, FilesInAMissingFolderAreNotMade) {
  // Neither call makes a missing parent folder; both raise Error instead.
  EXPECT_THROW(common.CreateFile("/nowhere/x.html", "x"), Error);
  EXPECT_THROW(common.WriteFile("/nowhere/x.html", "x"), Error);
  EXPECT_FALSE(fs::exists(At("nowhere")));
}

TEST_F(FilesTest, CreateFolderSaysWhetherItMadeTheFolder) {
  // Returns true when it made the folder; a trailing slash is accepted.
  EXPECT_TRUE(common.m_CreateFolder("/cache/"));
  EXPECT_TRUE(common.m_CreateFolder("/cache/ModContent/"));
  WriteAll(At("cache/ModContent/a.html"), "kept");
  // An existing folder named in another letter case, without the slash, gives false and keeps its
  // contents.
  EXPECT_FALSE(common.m_CreateFolder("/Cache/modcontent"));
  EXPECT_EQ(ReadAll(At("cache/ModContent/a.html")), "kept");
  // Only the last level is made, so a missing parent raises and nothing is created.
  EXPECT_THROW(common.m_CreateFolder("/no/parent"), Error);
  EXPECT_FALSE(fs::exists(At("no")));
}

TEST_F(FilesTest, BytesToBstrDecodesTheNamedCharacterSet) {
  const std::string chinese = "中文,符号:“引号”";
  struct Case {
    std::string bytes;
    const char* charset;
    std::string text;
  } cases[] = {
      {text::ToCp936(chinese), "GB2312", chinese},
      {text::ToCp936(chinese), "gbk", chinese},
      {chinese, "UTF-8", chinese},
      {"\xEF\xBB\xBF" + chinese, "utf-8", chinese},
      {"plain", "gb2312", "plain"},
  };
  // GB2312 and GBK both decode CP936 bytes, with the charset name in any letter case. A UTF-8 byte
  // order mark is dropped.
  for (const auto& c : cases) {
    EXPECT_EQ(common.BytesToBstr(c.bytes, c.charset), c.text) << c.charset;
  }
  // An unknown character set raises Error.
  EXPECT_THROW(common.BytesToBstr("x", "x-unknown"), Error);
}

TEST_F(FilesTest, XmlHttpPostsCp936AndDecodesTheAnswer) {
  std::optional<HttpTestRequest> seen;
  std::mutex seenMutex;
  // The handler stores each request under a mutex and answers in CP936, with status 404 for
  // /missing.asp and 200 otherwise.
  HttpTestServer http([&](const HttpTestRequest& request) {
    std::lock_guard lock(seenMutex);
    seen = request;
    const int status = request.target == "/missing.asp" ? 404 : 200;
    return HttpTestReply{status, {{"Content-Type", "text/html; charset=gb2312"}}, text::ToCp936("<p>你好," + request.target + "</p>")};
  });

  const std::string form = "c_mod_Content_Name=新闻_1&x=1";
  // The answer is decoded from its GB2312 bytes back to text.
  EXPECT_EQ(common.XMLHTTP(http.url("/WebService/ModFileCode.asp"), form), "<p>你好,/WebService/ModFileCode.asp</p>");
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->body, text::ToCp936(form));
  // The length of the body in bytes: the two Chinese characters take two bytes each.
  EXPECT_EQ(seen->headers["content-length"], std::to_string(text::ToCp936(form).size()));
  // The form has 27 characters: 25 ASCII bytes plus 4 bytes for the two characters make 29.
  EXPECT_EQ(seen->headers["content-length"], "29");
  EXPECT_EQ(seen->headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(seen->headers["cache-control"], "no-cache");

  // An empty body, and an answer whose status is not 200: its body is the result.
  EXPECT_EQ(common.XMLHTTP(http.url("/missing.asp"), ""), "<p>你好,/missing.asp</p>");
  // The second request replaces the stored one, so these checks see the empty post.
  EXPECT_EQ(seen->headers["content-length"], "0");
  EXPECT_EQ(seen->body, "");
}

TEST_F(FilesTest, XmlHttpRaisesWhenTheServerCannotBeReached) {
  // A free port picked just now, with no listener on it, stands for an unreachable server.
  const std::string url = "http://127.0.0.1:" + std::to_string(zefra::testing::FreePort()) + "/x.asp";
  EXPECT_THROW(common.XMLHTTP(url, "a=1"), Error);
  // A URL that does not use http also raises.
  EXPECT_THROW(common.XMLHTTP("file:///etc/passwd", ""), Error);
}

// ---- Template packages

namespace {

// A zip package holding one page that says where it came from.
void MakePackage(const fs::path& zip, const std::string& origin) {
  // The package content is built in a temporary folder that is removed when the function returns.
  TempDir content;
  WriteAll(content.path() / "index.html", origin);
  WriteAll(content.path() / "main" / "skin" / "style.css", "body{}");
  // zip runs inside the content folder, so archive paths start at its root. -X leaves out extra
  // file attributes.
  const auto result = zefra::testing::RunCommand({"zip", "-q", "-r", "-X", zip.string(), "."}, content.path().string());
  // An ASSERT in a void helper only returns from the helper; the calling test goes on.
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

// A local time as a file time.
fs::file_time_type FileTimeOf(Date local) {
  // mktime reads the parts as local time, and tm_isdst of -1 lets it decide whether daylight
  // saving applies.
  const Date::Parts p = local.parts();
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  tm.tm_isdst = -1;
  // The time goes through system_clock and then from_sys, because file_clock need not share
  // system_clock's epoch.
  return std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
}

// The write time of every cached package; register rows are set relative to it.
const Date kCachedAt = Date::FromParts(2020, 6, 15, 10, 0, 0);

// The template server: an FTP account with the default settings' name and
// password serving a package "pkg.zip", shared by the tests of the suite.
class SiteFileTest : public ::testing::Test {
 protected:
  // One FTP server serves pkg.zip, whose page says remote, for every test. Its account comes from
  // a default SiteConfig, so a site with default settings logs in.
  static void SetUpTestSuite() {
    served_ = std::make_unique<TempDir>();
    MakePackage(served_->path() / "pkg.zip", "remote");
    const host::FtpAccount account = host::SiteConfig().ftpTemplates;
    ftp_ = std::make_unique<FtpServer>(served_->path(), account.user, account.password);
  }
  static void TearDownTestSuite() {
    ftp_.reset();
    served_.reset();
  }

  static std::unique_ptr<TempDir> served_;
  static std::unique_ptr<FtpServer> ftp_;
};

std::unique_ptr<TempDir> SiteFileTest::served_;
std::unique_ptr<FtpServer> SiteFileTest::ftp_;

// One site with its page, a package cache folder and the central register of packages.
struct Scenario {
  TempSite site;
  TempDir central;
  TempDir cache;
  TestHost page{site.root().string()};
  host::ConnectionPtr centralDb;
  Common_Class common;

  // Points the page's central database at a fresh file and creates its tables, so every Scenario
  // starts with an empty register.
  Scenario() {
    page.config().centralDatabasePath = (central.path() / "central.db").string();
    centralDb = host::Connection::Create(page.config().centralDatabasePath);
    CreateCentralSchema(*centralDb);
    // Installing makes the site's folder of static pages when it is missing.
    fs::remove_all(site.root() / "html");
  }

  // Returned with a trailing slash, in the form passed to CreateSiteFile.
  std::string CacheFolder() const { return cache.path().string() + "/"; }

  // A cached package made at kCachedAt; returns its size.
  std::uintmax_t CachePackage(const std::string& name) {
    MakePackage(cache.path() / name, "cached");
    // Stamping the file at kCachedAt lets register rows be newer or older by a known number of
    // seconds.
    fs::last_write_time(cache.path() / name, FileTimeOf(kCachedAt));
    return fs::file_size(cache.path() / name);
  }

  // Adds an exSite row whose updTime is newerBySeconds after kCachedAt, with the given file size.
  void Register(const std::string& id, std::int64_t newerBySeconds, std::int64_t fileSize) {
    const Date updated = Date::FromSecondsSinceEpoch(kCachedAt.secondsSinceEpoch() + newerBySeconds);
    centralDb->Execute("Insert Into exSite (exSiteId, updTime, file_size) Values ('" + id + "', '" +
                       FormatDateIso(updated) + "', " + std::to_string(fileSize) + ")");
  }

  // True when the page was ended.
  bool Install(const std::string& id, const std::string& server, const std::string& cacheFolder) {
    // CreateSiteFile runs inside the page, so any Err: text or redirect it writes ends up in
    // page.response().
    return page.run([&] { common.CreateSiteFile(server, id, cacheFolder); });
  }

  void ExpectInstalled(const std::string& origin) const {
    EXPECT_EQ(ReadAll(site.root() / "index.html"), origin);
    EXPECT_EQ(ReadAll(site.root() / "main" / "skin" / "style.css"), "body{}");
    // The downloaded zip must not remain in the site root after unpacking.
    EXPECT_FALSE(fs::exists(site.root() / "pkg.zip"));
    EXPECT_TRUE(fs::is_directory(site.root() / "html"));
  }
};

}  // namespace

TEST_F(SiteFileTest, WithoutACachedPackageItDownloadsIntoTheCacheAndInstalls) {
  Scenario s;
  // With no cache and no register row, the package comes over FTP. It stays in the cache as the
  // only file there, and the page writes nothing.
  EXPECT_FALSE(s.Install("pkg", ftp_->address(), s.CacheFolder())) << s.page.response().body();
  s.ExpectInstalled("remote");
  EXPECT_EQ(ReadAll(s.cache.path() / "pkg.zip"), ReadAll(served_->path() / "pkg.zip"));
  EXPECT_EQ(Snapshot(s.cache.path()).size(), 1u);
  EXPECT_EQ(s.page.response().body(), "");
}

TEST_F(SiteFileTest, TheRegisterDecidesBetweenCacheAndDownload) {
  struct Case {
    const char* what;
    const char* cachedName;
    std::optional<std::int64_t> newerBy;  // no row when absent
    std::int64_t sizeDifference;
    const char* expected;
  } cases[] = {
      {"no row in the register", "pkg.zip", std::nullopt, 0, "cached"},
      {"no row, cached under other letter case", "PKG.ZIP", std::nullopt, 0, "cached"},
      {"200 s newer, 99999 bytes apart", "pkg.zip", 200, 99999, "cached"},
      {"300 s newer", "pkg.zip", 300, 0, "cached"},
      {"older than the cache", "pkg.zip", -5000, 0, "cached"},
      {"301 s newer", "pkg.zip", 301, 0, "remote"},
      // The fresh copy must have the registered size: here the cached one is the larger.
      {"100000 bytes apart", "pkg.zip", 0, -100000, "remote"},
  };
  // From the cases: with no row, the cache is used. A row up to 300 s newer still uses the cache,
  // while 301 s newer fetches anew. A size gap of 99999 bytes is tolerated, but 100000 is not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    const std::uintmax_t size = s.CachePackage(c.cachedName);
    // A negative difference pads the cached file with that many bytes. The file is then restamped,
    // because appending changes its write time.
    if (c.sizeDifference < 0) {
      std::ofstream(s.cache.path() / c.cachedName, std::ios::binary | std::ios::app)
          << std::string(static_cast<std::size_t>(-c.sizeDifference), 'x');
      fs::last_write_time(s.cache.path() / c.cachedName, FileTimeOf(kCachedAt));
    }
    if (c.newerBy) {
      // A positive difference is added to the registered size; a negative one is already in the
      // padded file.
      s.Register("pkg", *c.newerBy, static_cast<std::int64_t>(size) + std::max<std::int64_t>(c.sizeDifference, 0));
    }
    EXPECT_FALSE(s.Install("pkg", ftp_->address(), s.CacheFolder())) << s.page.response().body();
    s.ExpectInstalled(c.expected);
  }
}

TEST_F(SiteFileTest, WithoutTheCacheFolderThePackagePassesThroughTheSiteRoot) {
  Scenario s;
  const fs::path missing = s.cache.path() / "missing";
  // With the cache folder missing, the zip passes through the site root and is removed after
  // unpacking, and the missing folder is not made.
  EXPECT_FALSE(s.Install("pkg", ftp_->address(), missing.string() + "/")) << s.page.response().body();
  s.ExpectInstalled("remote");
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(SiteFileTest, AFailedDownloadShowsTheMessageAndLeavesSiteAndCacheUnchanged) {
  // A free port with nothing listening stands for an unreachable FTP host.
  const std::string closed = "127.0.0.1:" + std::to_string(zefra::testing::FreePort());
  struct Case {
    const char* what;
    std::string server;
    const char* id;
    bool staleCache;
    const char* password;  // the site's setting for the account; null keeps the default
    std::int64_t registeredSize;  // of a stale cache; 0: not known
  } cases[] = {
      {"unreachable host", closed, "pkg", false, nullptr, 0},
      {"account refused", ftp_->address(), "pkg", false, "not-the-password", 0},
      {"package missing on the server, stale cache", ftp_->address(), "gone", true, nullptr, 0},
      {"fetched package of another size than registered, stale cache", ftp_->address(), "pkg", true, nullptr, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    if (c.password) s.page.config().ftpTemplates.password = c.password;
    if (c.staleCache) {
      // The register says the cached file is 301 s out of date, so the install tries a download
      // and must leave the old file exactly as it was.
      s.CachePackage(std::string(c.id) + ".zip");
      s.Register(c.id, 301, c.registeredSize);
    }
    const auto siteBefore = Snapshot(s.site.root());
    const auto cacheBefore = Snapshot(s.cache.path());
    // Every one of these failures ends the page.
    EXPECT_TRUE(s.Install(c.id, c.server, s.CacheFolder()));
    const std::string& body = s.page.response().body();
    // The body must carry a message between Err: and the retry tail, not just the two joined
    // together.
    EXPECT_TRUE(body.starts_with("Err:") && body.size() > std::string("Err:").size() + std::strlen(kRetryTail)) << body;
    EXPECT_TRUE(body.ends_with(kRetryTail)) << body;
    EXPECT_EQ(Snapshot(s.site.root()), siteBefore);
    EXPECT_EQ(Snapshot(s.cache.path()), cacheBefore);
  }
}

TEST_F(SiteFileTest, APackageIdThatIsNoPlainFileNameIsRefused) {
  // An id with a folder part or .., in either slash style, is answered with a redirect, and the
  // site and cache stay untouched.
  for (const char* id : {"../pkg", "main/pkg", "..\\pkg"}) {
    SCOPED_TRACE(id);
    Scenario s;
    const auto siteBefore = Snapshot(s.site.root());
    EXPECT_TRUE(s.Install(id, ftp_->address(), s.CacheFolder()));
    EXPECT_EQ(s.page.response().redirect().value_or(""), "/Err.asp?info=非法字符");
    EXPECT_EQ(Snapshot(s.site.root()), siteBefore);
    EXPECT_TRUE(Snapshot(s.cache.path()).empty());
  }
}
