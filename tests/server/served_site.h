#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/log.h"
#include "host/site_config.h"
#include "server/site/site_server.h"
#include "tests/support/free_port.h"
#include "tests/support/http_probe.h"
#include "tests/support/test_host.h"

namespace zefra::testing {

// A small site served on a free port: a home board with a navigation tag, a
// news board with its pages, and files around them. The administrator's
// password is "right-password".
class ServedSite : public ::testing::Test {
 protected:
  ServedSite();
  ~ServedSite() override;

  // Serves the site again with changed settings, on `listenPort` (0: any free port).
  void Restart(const std::function<void(host::SiteConfig&)>& adjust, std::size_t maxBodyBytes = 1024 * 1024,
               int listenPort = 0);
  // Board 16, a guestbook whose home page holds the posting form (tag "发表留言").
  void AddGuestbook();
  // A "Cookie:" header line with a cookie as this server signs it.
  static std::string SignedCookie(const std::string& name, const std::string& value);

  TempSite site;
  std::unique_ptr<server::SiteServer> server;
  int port = 0;
  unsigned maxStreams = 4;  // of the server the next Restart starts

 private:
  std::string passwordHash_;
};

// ServedSite with the administrator logged in, posting the back office's forms
// as a browser showing its gb2312 pages does (urlencoded CP936).
class LoggedInSite : public ServedSite {
 protected:
  using FormFields = std::vector<std::pair<std::string, std::string>>;

  void SetUp() override;
  // The login's form token is added unless `withToken` is false.
  HttpProbeAnswer Post(const std::string& path, FormFields fields, bool withToken = true);
  // The first column of the first row as text; "(none)" when there is no row or it is null.
  std::string Value(const std::string& sql);
  static std::string Encode(const FormFields& fields);
  // The page a redirecting answer leads to, as UTF-8 text (the notice of a change).
  std::string Followed(const HttpProbeAnswer& answer);

  std::string cookie;  // the "Cookie:" line of the login
  std::string token;   // its form token
};

// The settings' hash of `password`, made with the least work (tests log in often).
std::string QuickPasswordHash(const std::string& password);

// The "Cookie:" line of an administrator logged in with `password`; empty (and a failure) when refused.
std::string LoggedIn(int port, const std::string& password = "right-password");

// An urlencoded form body in CP936, as a browser showing the gb2312 pages posts it.
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields);
// The "Content-Type:" line of a body made by Multipart.
extern const std::string kMultipartType;
// A multipart body as a browser showing the gb2312 pages sends it: the fields in CP936, then the file `bytes`
// as field `fileField` named `fileName` (no name: none chosen).
std::string Multipart(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileName = {},
                      const std::string& bytes = {}, const std::string& fileField = "Upload");
// The body of an answer as UTF-8 text (pages are sent in CP936).
std::string PageText(const HttpProbeAnswer& answer);
// The form token the back-office pages of the login `cookie` (its "Cookie:" line) carry; empty (and a failure) when none.
std::string FormToken(int port, const std::string& cookie);

// Collects the engine's log lines while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  bool contains(const std::string& piece) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A connection to the server from a chosen loopback address.
class RawClient {
 public:
  RawClient(int port, const char* fromAddress = "127.0.0.1");
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False when the server has closed the connection.
  bool send(const std::string& bytes);
  // Everything until the server closes the connection or `seconds` pass.
  std::string readAll(double seconds);
  // True once the server has closed the connection (reads what is pending, never waits).
  bool closedByServer();
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

// Raises this process's open-file limit to at least `count` (or the hard limit).
void RaiseOpenFileLimit(std::size_t count);

// A site folder served on `listenPort` (0: a free port) while the object lives
// (Stop ends it sooner), every verification picture drawing the code "4711".
class PlainServedSite {
 public:
  static constexpr const char* kCode = "4711";
  explicit PlainServedSite(const std::filesystem::path& root, int listenPort = 0);
  ~PlainServedSite();
  PlainServedSite(const PlainServedSite&) = delete;
  PlainServedSite& operator=(const PlainServedSite&) = delete;

  int port() const { return server_->port(); }
  void Stop();
  // Writes the views and downloads counted so far (see SiteServer::FlushViews).
  bool FlushViews() { return server_->FlushViews(); }
  std::uint64_t keptPageAnswers() const { return server_->keptPageAnswers(); }
  // The "Cookie:" line of a visitor whose session holds the code of a fresh picture.
  std::string VisitorWithCode() const;

 private:
  std::unique_ptr<server::SiteServer> server_;
};

// The session cookie an answer sets, as a request header line; empty when it sets none.
std::string SessionCookie(const HttpProbeAnswer& answer);

// Board 22 of a demo site at `root`: a page with the questionnaire "Q1" (two
// answers, its vote form) and the member login form (tag 4 of the demo).
void AddQuestionnaireBoard(const std::filesystem::path& root);

// Writes `utf8` as CP936 bytes (the form of every site file), making the folders.
void WriteCp936(const std::filesystem::path& file, const std::string& utf8);

}  // namespace zefra::testing
