#pragma once
#include <memory>
#include <string>

#include "server/site/site_server.h"
#include "tests/support/test_host.h"

namespace zefra::testing {

// The demo site (`zefra init DIR --demo`) in a temporary folder, for a browser
// to visit once Start has served it on a free port. Stops serving when destroyed.
class ServedDemo {
 public:
  ServedDemo();
  ~ServedDemo();
  ServedDemo(const ServedDemo&) = delete;
  ServedDemo& operator=(const ServedDemo&) = delete;

  // False (and a test failure recorded) when the site could not be made.
  bool made() const { return made_; }
  // Serves on `port` (0: any free port).
  void Start(int port = 0);
  void Stop();

  const std::string& site() const { return site_; }
  int port() const { return server_->port(); }
  // "http://127.0.0.1:PORT"
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
  // A folder for the browser's profile.
  std::string profile() const { return (dir_.path() / "profile").string(); }

  // The back-office password, stored as `zefra init` stores it; before Start.
  void SetAdminPassword(const std::string& password);
  // Writes the site file `name` from UTF-8 text, in CP936 as every site file.
  void WriteFile(const std::string& name, const std::string& utf8);
  // Opens `address` of the served site in headless Chromium and writes its
  // screenshot to `file` in the build folder; a test failure when none is made.
  void Screenshot(const std::string& file, const std::string& address, const std::string& windowSize = "1200,900");

 private:
  TempDir dir_;
  std::string site_;
  bool made_ = false;
  std::unique_ptr<server::SiteServer> server_;
};

}  // namespace zefra::testing
