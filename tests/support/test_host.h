#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "host/data/connection.h"
#include "host/cookie_signer.h"
#include "host/host_objects.h"

namespace zefra::testing {

// An in-memory page: request, response, session, application and server,
// bound to the current thread for the life of the object, so that components
// made meanwhile take it as their page.
class TestHost {
 public:
  static constexpr const char* kSecretHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

  explicit TestHost(const std::string& siteRoot = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  host::Request& request() { return *context_.request; }
  host::Response& response() { return *context_.response; }
  host::Session& session() { return *context_.session; }
  host::Application& application() { return *context_.application; }
  host::Server& server() { return *context_.server; }
  host::SiteConfig& config() { return *config_; }

  void setUrl(const std::string& url) { request().setServerVariable("URL", url); }
  // Where static generation on this page gets its pages.
  void setPages(std::shared_ptr<host::PageSource> pages);
  // A cookie as this server would have set it, and one the visitor made up.
  void addSignedCookie(const std::string& name, const std::string& value);
  void addVisitorCookie(const std::string& name, const std::string& value);

  // Runs `step`; a response end stops it. True when the response was ended.
  template <class F>
  bool run(F&& step) {
    try {
      step();
    } catch (const host::ResponseEnd&) {
    }
    return response().ended();
  }

 private:
  std::shared_ptr<host::SiteConfig> config_;
  host::HostContext context_;
  std::unique_ptr<host::ContextBinding> binding_;
};

// A fresh site database in a temporary folder, removed afterwards.
class TempSite {
 public:
  TempSite();
  ~TempSite();
  TempSite(const TempSite&) = delete;
  TempSite& operator=(const TempSite&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string databasePath() const { return (root_ / "database" / "site.db").string(); }
  host::ConnectionPtr connection() const { return connection_; }

 private:
  std::filesystem::path root_;
  host::ConnectionPtr connection_;
};

// A temporary folder removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zefra::testing
