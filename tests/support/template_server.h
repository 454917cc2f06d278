#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/data/connection.h"
#include "tests/support/ftp_server.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_host.h"

namespace zefra::testing {

// The maker's template server for the back-office tests and the demo: the
// central database (an SQLite file with the central tables), one FTP account
// (a real FTP server on 127.0.0.1) serving the packages in folder(), and the
// web address answering "/WebService/ModFileCode.asp" with the tag styles
// given to style(). Stopped and removed in the destructor.
class TemplateServer {
 public:
  TemplateServer();
  ~TemplateServer();
  TemplateServer(const TemplateServer&) = delete;
  TemplateServer& operator=(const TemplateServer&) = delete;

  // Points a page's settings at this server: central database, host, web
  // address, and the template and extension FTP accounts.
  void Configure(TestHost& page) const;
  void Configure(host::SiteConfig& config) const;

  // A zip package `name` (".zip" added) on the FTP account, made with Info-ZIP
  // from files given as (path inside the package, text).
  void AddPackage(const std::string& name, const std::map<std::string, std::string>& files);
  // The answer of the tag-style address for the posted style name (field "c_mod_Content_Name").
  void style(const std::string& name, const std::string& text);

  host::ConnectionPtr central() const { return central_; }
  const std::filesystem::path& folder() const { return files_.path(); }
  const FtpServer& ftp() const { return *ftp_; }

 private:
  TempDir files_;
  TempDir database_;
  host::ConnectionPtr central_;
  std::unique_ptr<FtpServer> ftp_;
  mutable std::mutex stylesMutex_;
  std::map<std::string, std::string> styles_;
  std::unique_ptr<HttpTestServer> web_;
};

}  // namespace zefra::testing
