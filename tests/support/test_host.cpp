/*
 * Sets up page contexts and temporary folders for tests. TestHost makes fresh request, response,
 * session, application and server objects, gives the server the same settings object it exposes
 * through config(), fills in local server variables, and binds the context to the thread through a
 * ContextBinding held until destruction or setPages. TempDir and TempSite create unique folders
 * with mkdtemp, TempSite adding the site folders and schema, and both remove their tree on
 * destruction with errors ignored.
 */
#include "tests/support/test_host.h"

#include <unistd.h>

#include <cstdlib>

#include "common/site_schema.h"
#include "host/core/error.h"

namespace fs = std::filesystem;

namespace zefra::testing {

TestHost::TestHost(const std::string& siteRoot) : config_(std::make_shared<host::SiteConfig>()) {
  config_->siteRoot = siteRoot;
  config_->cookieSecret = kSecretHex;
  context_.application = std::make_shared<host::Application>();
  // The server shares config_ through a const pointer, so changes made later through config()
  // reach it.
  context_.server = std::make_shared<host::Server>(std::shared_ptr<const host::SiteConfig>(config_));
  context_.session = std::make_shared<host::Session>();
  context_.request = std::make_shared<host::Request>();
  context_.response = std::make_shared<host::Response>();
  request().setServerVariable("URL", "/default.asp");
  request().setServerVariable("SERVER_NAME", "127.0.0.1");
  request().setServerVariable("HTTP_HOST", "127.0.0.1");
  request().setServerVariable("REMOTE_ADDR", "127.0.0.1");
  binding_ = std::make_unique<host::ContextBinding>(context_);
}

TestHost::~TestHost() = default;

void TestHost::setPages(std::shared_ptr<host::PageSource> pages) {
  // The old binding is dropped before the new one is made from the updated context, so two never
  // exist at once.
  binding_.reset();
  context_.pages = std::move(pages);
  binding_ = std::make_unique<host::ContextBinding>(context_);
}

void TestHost::addSignedCookie(const std::string& name, const std::string& value) {
  host::CookieSigner signer(config_->cookieSecret);
  // A signed cookie carries Sign's output, as the server would have set it; addVisitorCookie
  // passes the raw value instead.
  signer.Accept(request(), name, signer.Sign(name, value));
}

void TestHost::addVisitorCookie(const std::string& name, const std::string& value) {
  host::CookieSigner signer(config_->cookieSecret);
  signer.Accept(request(), name, value);
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "zefra-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw Error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

TempSite::TempSite() {
  std::string pattern = (fs::temp_directory_path() / "zefra-site-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw Error("cannot make a temporary folder");
  root_ = pattern;
  for (const char* folder : {"database", "main", "include", "html", "bak"}) fs::create_directories(root_ / folder);
  connection_ = host::Connection::Create(databasePath());
  CreateSiteSchema(*connection_);
}

TempSite::~TempSite() {
  // This object's hold on the connection is dropped before the folder holding the database file is
  // removed.
  connection_.reset();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

}  // namespace zefra::testing
