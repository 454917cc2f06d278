/*
 * Tests the host's page objects and configuration: how Request looks names up across its
 * collections, how Response stops after End, how CookieSigner keeps a protected cookie only when
 * it is signed with its own secret for that same name, how MapSitePath maps paths without regard
 * to case inside a root, how the current context follows a TestHost, how components are created by
 * name, and how SiteConfig falls back to defaults, reads site.toml, saves it and refuses bad
 * values. Every SiteConfig test writes site.toml in a temporary folder and loads it again, so
 * saving is checked by reading back what was written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/component_registry.h"
#include "host/cookie_signer.h"
#include "host/core/error.h"
#include "host/host_objects.h"
#include "host/site_config.h"
#include "host/site_path.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using namespace zefra;

TEST(Request, ItemLooksUpQueryFormCookiesThenServerVariables) {
  host::Request r;
  r.setServerVariable("URL", "/a.asp");
  r.addCookie("c", "cookie", false);
  r.addForm("f", "one");
  // "F" differs from "f" only in case, so both form values are joined under one name.
  r.addForm("F", "two");
  r.addQuery("x", "query");
  r.addForm("x", "form");
  // Query comes before form, so "x" gives the query value.
  EXPECT_EQ(r.Item("x"), "query");
  EXPECT_EQ(r.Item("f"), "one, two");
  // Names match without regard to case, and the lookup falls through to cookies and then to server
  // variables; an unknown name gives "".
  EXPECT_EQ(r.Item("C"), "cookie");
  EXPECT_EQ(r.Item("url"), "/a.asp");
  EXPECT_EQ(r.Item("missing"), "");
  // Each form name appears once, in its first spelling, in the order it was added.
  EXPECT_EQ(r.FormNames(), (std::vector<std::string>{"f", "x"}));
}

TEST(Request, CookieKeysAreReadFromAKeyedCookie) {
  host::Request r;
  r.addCookie("Authoritys", "12=YES&34=NO", true);
  // The value is split into key=value pairs at "&"; the cookie name matches without regard to
  // case, and a missing key gives "".
  EXPECT_EQ(r.CookieKey("Authoritys", "12"), "YES");
  EXPECT_EQ(r.CookieKey("authoritys", "34"), "NO");
  EXPECT_EQ(r.CookieKey("Authoritys", "56"), "");
}

TEST(Response, EndStopsFurtherOutputAndThrows) {
  host::Response out;
  out.Write("a");
  out.SetCookieKey("Authoritys", "1", "YES");
  out.SetCookieKey("Authoritys", "2", "YES");
  // Setting key "1" again changes its value and moves it after "2", as the expected "2=YES&1=NO"
  // shows.
  out.SetCookieKey("Authoritys", "1", "NO");
  // End throws ResponseEnd; any Write or Redirect after it is dropped.
  EXPECT_THROW(out.End(), host::ResponseEnd);
  out.Write("b");
  out.Redirect("/x");
  EXPECT_EQ(out.body(), "a");
  EXPECT_FALSE(out.redirect().has_value());
  EXPECT_TRUE(out.ended());
  EXPECT_EQ(out.cookies().at("Authoritys").value, "2=YES&1=NO");
}

TEST(CookieSigner, OnlySignedProtectedCookiesCount) {
  host::CookieSigner signer(zefra::testing::TestHost::kSecretHex);
  // A second signer with a new random secret, whose signatures the first must not accept.
  host::CookieSigner other(host::CookieSigner::NewSecretHex());
  host::Request r;
  // Accept puts a cookie on the request only when its signature holds; an unsigned cookie under an
  // unprotected name such as Theme is kept but marked unsigned.
  signer.Accept(r, "Manager", signer.Sign("Manager", "admin"));
  signer.Accept(r, "Authoritys", other.Sign("Authoritys", "1=YES"));  // signed by someone else
  signer.Accept(r, "Theme", "blue");                                   // the visitor's own
  EXPECT_EQ(r.Cookie("Manager"), "admin");
  EXPECT_TRUE(r.cookieSigned("Manager"));
  EXPECT_EQ(r.Cookie("Authoritys"), "");
  EXPECT_EQ(r.Cookie("Theme"), "blue");
  EXPECT_FALSE(r.cookieSigned("Theme"));

  host::Request forged;
  std::string wire = signer.Sign("Manager", "user");
  // Changing the signed text breaks the signature, so the cookie is dropped.
  wire.replace(0, 4, "admi");
  signer.Accept(forged, "Manager", wire);
  // A signature is bound to its cookie name: one made for Manager is refused under Authoritys.
  signer.Accept(forged, "Authoritys", signer.Sign("Manager", "1=YES"));  // a signature for another name
  EXPECT_EQ(forged.Cookie("Manager"), "");
  EXPECT_EQ(forged.Cookie("Authoritys"), "");
  // An empty secret is refused.
  EXPECT_THROW(host::CookieSigner(""), Error);
}

TEST(SitePath, MapsWithoutRegardToCaseAndStaysInsideTheRoot) {
  zefra::testing::TempDir dir;
  fs::create_directories(dir.path() / "Main" / "Abc");
  std::ofstream(dir.path() / "Main" / "Abc" / "Page.HTML") << "x";
  fs::create_directories(dir.path() / "outside");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "Main" / "link");
  std::string root = (dir.path() / "Main").string();
  // Existing entries are found without regard to case and returned in their spelling on disk.
  EXPECT_EQ(host::MapSitePath(dir.path().string(), "/main/abc/page.html"),
            (dir.path() / "Main" / "Abc" / "Page.HTML").string());
  // Backslashes act as separators; a name that does not exist yet keeps the spelling given.
  EXPECT_EQ(host::MapSitePath(dir.path().string(), "\\MAIN\\new.txt"), (dir.path() / "Main" / "new.txt").string());
  // ".." cannot climb above the root; the path lands inside it.
  EXPECT_EQ(host::MapSitePath(root, "/../../etc/passwd"), (dir.path() / "Main" / "etc" / "passwd").string());
  EXPECT_EQ(host::MapSitePath(root, "/"), root + "/");
  // A symlink that leads outside the root makes the mapping throw.
  EXPECT_THROW(host::MapSitePath(root, "/link/x"), Error);
}

TEST(ContextBinding, ComponentsTakeThePageOfTheirThread) {
  {
    zefra::testing::TestHost page;
    page.request().addQuery("k", "v");
    // While the TestHost lives, this thread's context gives its request; once it is destroyed the
    // request is null.
    EXPECT_EQ(host::CurrentContext().request->Item("k"), "v");
  }
  EXPECT_EQ(host::CurrentContext().request, nullptr);
}

TEST(ComponentRegistry, CreatesByNameWithoutRegardToCase) {
  zefra::testing::TestHost page;
  auto object = host::CreateObject("ZEFRADLL.common_class");
  ASSERT_NE(object, nullptr);
  // The class name comes back in its registered spelling, not in the spelling asked for.
  EXPECT_EQ(object->dispatchTable().className(), "Common_Class");
  // An unknown class and an unknown library both throw Error; an unknown method throws
  // UnknownMember.
  EXPECT_THROW(host::CreateObject("zefraDll.NoSuchClass"), Error);
  EXPECT_THROW(host::CreateObject("nolibrary.Thing"), Error);
  EXPECT_THROW(object->call("NoSuchMethod", {}), UnknownMember);
}

TEST(SiteConfig, DefaultsHoldUntilTheFileSetsThem) {
  zefra::testing::TempDir dir;
  // With no site.toml, every value is its default.
  auto defaults = host::SiteConfig::Load(dir.path().string());
  EXPECT_EQ(defaults.centralDatabasePassword, "Q73hN6yX9uH5oU7pT9pD1");
  EXPECT_EQ(defaults.ftpTemplates.user, "ovModService");
  EXPECT_EQ(defaults.ftpBorderImages.password, "xuTrellisKomba417");
  EXPECT_EQ(defaults.generationSiteAddress, "http://127.0.0.1:8080");
  // The file sets some keys only; ftpUpdates.user keeps its default although the same table sets
  // password.
  std::ofstream(dir.path() / "site.toml") << "[template_server]\nhost = \"tpl.example\"\n[ftp.updates]\npassword = \"p\"\n"
                                          << "[generation]\nsite_address = \"http://10.0.0.2:81\"\n";
  auto config = host::SiteConfig::Load(dir.path().string());
  EXPECT_EQ(config.templateServerHost, "tpl.example");
  EXPECT_EQ(config.generationSiteAddress, "http://10.0.0.2:81");
  EXPECT_EQ(config.ftpUpdates.password, "p");
  EXPECT_EQ(config.ftpUpdates.user, "ovUpdService");
  config.cookieSecret = "abcd";
  config.Save();
  EXPECT_EQ(host::SiteConfig::Load(dir.path().string()).cookieSecret, "abcd");
  // Save writes site.toml so that other users cannot read it.
  EXPECT_EQ(fs::status(dir.path() / "site.toml").permissions() & fs::perms::others_read, fs::perms::none);
  // Malformed TOML makes Load throw.
  std::ofstream(dir.path() / "site.toml") << "[site\nbroken";
  EXPECT_THROW(host::SiteConfig::Load(dir.path().string()), Error);
}

// The [server] table sets the server's limits; a key left out keeps its default, and a limit must be a positive count.
TEST(SiteConfig, ServerLimitsComeFromTheServerTable) {
  zefra::testing::TempDir dir;
  EXPECT_EQ(host::SiteConfig::Load(dir.path().string()).server.sessionMinutes, 20u);
  std::ofstream(dir.path() / "site.toml") << "[server]\nsession_minutes = 5\nmax_sessions = 7\n";
  auto config = host::SiteConfig::Load(dir.path().string());
  EXPECT_EQ(config.server.sessionMinutes, 5u);
  EXPECT_EQ(config.server.maxSessions, 7u);
  // A key left out of [server] keeps the ServerLimits default.
  EXPECT_EQ(config.server.maxSessionBytes, host::ServerLimits{}.maxSessionBytes);
  config.Save();
  EXPECT_EQ(host::SiteConfig::Load(dir.path().string()).server.sessionMinutes, 5u);

  // Zero and a quoted number are both refused.
  for (const char* refused : {"[server]\nsession_minutes = 0\n", "[server]\nsession_minutes = \"20\"\n"}) {
    std::ofstream(dir.path() / "site.toml") << refused;
    EXPECT_THROW(host::SiteConfig::Load(dir.path().string()), Error) << refused;
  }
}

TEST(SiteConfig, PictureSizesAreReadSavedAndMustBePositive) {
  zefra::testing::TempDir dir;
  const auto defaults = host::SiteConfig::Load(dir.path().string());
  EXPECT_EQ(defaults.uploads.pictureMaxPx, 1600u);
  EXPECT_EQ(defaults.uploads.thumbnailPx, 240u);
  std::ofstream(dir.path() / "site.toml") << "[uploads]\npicture_max_px = 800\nthumbnail_px = 120\n";
  auto config = host::SiteConfig::Load(dir.path().string());
  EXPECT_EQ(config.uploads.pictureMaxPx, 800u);
  EXPECT_EQ(config.uploads.thumbnailPx, 120u);
  config.Save();
  EXPECT_EQ(host::SiteConfig::Load(dir.path().string()).uploads.thumbnailPx, 120u);
  // Zero, a negative size and a text are all refused.
  for (const char* refused : {"picture_max_px = 0", "thumbnail_px = -5", "thumbnail_px = \"big\""}) {
    std::ofstream(dir.path() / "site.toml") << "[uploads]\n" << refused << "\n";
    EXPECT_THROW(host::SiteConfig::Load(dir.path().string()), Error) << refused;
  }
}

// The public address, the allowed hosts, the site's own host names and robots.txt's paths are read and
// saved; a public address is an http(s) address (its trailing "/" dropped), the lists are lists of texts,
// a site's host name is a plain host name (kept lower-case), and no path may break a line.
TEST(SiteConfig, AddressesAndRobotsPathsAreReadSavedAndChecked) {
  zefra::testing::TempDir dir;
  const auto defaults = host::SiteConfig::Load(dir.path().string());
  EXPECT_EQ(defaults.publicAddress, "");
  EXPECT_TRUE(defaults.allowedHosts.empty());
  // Without a file, robots.txt disallows these three folders.
  EXPECT_EQ(defaults.robotsDisallow, (std::vector<std::string>{"/manager/", "/bak/", "/database/"}));
  std::ofstream(dir.path() / "site.toml") << "[site]\npublic_address = \"https://www.example.com/\"\n"
                                          << "allowed_hosts = [\"www.example.com\", \"example.com:8080\"]\n"
                                          << "hosts = [\"WWW.Example.com\", \"example.com\"]\n"
                                          << "robots_disallow = []\n";
  auto config = host::SiteConfig::Load(dir.path().string());
  // The trailing "/" of the public address is dropped.
  EXPECT_EQ(config.publicAddress, "https://www.example.com");
  EXPECT_EQ(config.allowedHosts, (std::vector<std::string>{"www.example.com", "example.com:8080"}));
  // Host names are kept lower-case.
  EXPECT_EQ(config.hosts, (std::vector<std::string>{"www.example.com", "example.com"}));
  EXPECT_TRUE(config.robotsDisallow.empty());
  config.Save();
  const auto saved = host::SiteConfig::Load(dir.path().string());
  EXPECT_EQ(saved.allowedHosts, config.allowedHosts);
  EXPECT_EQ(saved.hosts, config.hosts);
  // An empty list stays empty after saving and is not replaced by the defaults.
  EXPECT_TRUE(saved.robotsDisallow.empty());
  // Refused: an address without http(s), a list given as one text, a non-text item, host names
  // with a port, a path, no text or an empty label, and a path that breaks a line.
  for (const char* refused : {"public_address = \"www.example.com\"", "public_address = \"javascript:x\"",
                              "allowed_hosts = \"www.example.com\"", "allowed_hosts = [1]",
                              "hosts = [\"example.com:8080\"]", "hosts = [\"evil.example/x\"]", "hosts = [\"\"]",
                              "hosts = [\"a..example\"]",
                              "robots_disallow = [\"/a/\\nSitemap: http://evil.example/s.xml\"]"}) {
    std::ofstream(dir.path() / "site.toml") << "[site]\n" << refused << "\n";
    EXPECT_THROW(host::SiteConfig::Load(dir.path().string()), Error) << refused;
  }
}

// The site database is the SQLite file unless site.toml names a PostgreSQL database.
TEST(SiteConfig, SiteDatabaseIsTheFileOrTheNamedPostgresqlDatabase) {
  zefra::testing::TempDir dir;
  const auto defaults = host::SiteConfig::Load(dir.path().string());
  EXPECT_TRUE(defaults.siteDatabaseIsFile());
  // For the SQLite file the address is the file's path.
  EXPECT_EQ(defaults.siteDatabaseAddress(), defaults.siteDatabasePath());

  const std::string url = "postgresql://site:pw@db.example:5432/site";
  std::ofstream(dir.path() / "site.toml") << "[database]\ndriver = \"postgresql\"\nurl = \"" << url << "\"\n";
  auto config = host::SiteConfig::Load(dir.path().string());
  EXPECT_FALSE(config.siteDatabaseIsFile());
  EXPECT_EQ(config.siteDatabaseAddress(), url);
  config.Save();
  EXPECT_EQ(host::SiteConfig::Load(dir.path().string()).siteDatabaseAddress(), url);

  // Refused: an unknown driver, postgresql without a url, and a url that is a file path.
  for (const char* refused : {"[database]\ndriver = \"mysql\"\n", "[database]\ndriver = \"postgresql\"\n",
                              "[database]\ndriver = \"postgresql\"\nurl = \"/var/db/site.db\"\n"}) {
    std::ofstream(dir.path() / "site.toml") << refused;
    EXPECT_THROW(host::SiteConfig::Load(dir.path().string()), Error) << refused;
  }
}
