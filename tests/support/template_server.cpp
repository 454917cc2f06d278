/*
 * Runs the fake services a back-office test talks to: a central SQLite database in one temporary
 * folder, an FTP server over another, and an HTTP server that answers style requests from a
 * name-to-text map guarded by a mutex. Configure copies their paths, addresses and credentials
 * into a site's settings, and AddPackage zips files into the FTP folder. web_ is declared last, so
 * it is destroyed first, before the map and mutex its handler uses.
 */
#include "tests/support/template_server.h"

#include <fstream>
#include <stdexcept>

#include "common/site_schema.h"
#include "tests/support/run_command.h"

namespace fs = std::filesystem;

namespace zefra::testing {

TemplateServer::TemplateServer() {
  central_ = host::Connection::Create((database_.path() / "central.db").string());
  CreateCentralSchema(*central_);
  // The FTP login is the one a default SiteConfig holds for templates, and Configure hands that
  // same login to both accounts.
  const host::FtpAccount account = host::SiteConfig().ftpTemplates;
  ftp_ = std::make_unique<FtpServer>(files_.path(), account.user, account.password);
  web_ = std::make_unique<HttpTestServer>([this](const HttpTestRequest& request) {
    HttpTestReply reply;
    const std::string field = "c_mod_Content_Name=";
    const auto at = request.body.find(field);
    // The name is everything after the first field marker, not decoded: the body
    // "x=1&c_mod_Content_Name=nav" gives "nav", while a field following it would become part of
    // the name.
    const std::string name = at == std::string::npos ? std::string() : request.body.substr(at + field.size());
    std::lock_guard lock(stylesMutex_);
    auto found = styles_.find(name);
    // A wrong path or a name never given to style() gets 404 with an empty body.
    if (request.target != "/WebService/ModFileCode.asp" || found == styles_.end()) {
      reply.status = 404;
      return reply;
    }
    reply.body = found->second;
    return reply;
  });
}

TemplateServer::~TemplateServer() = default;

void TemplateServer::Configure(TestHost& page) const { Configure(page.config()); }

void TemplateServer::Configure(host::SiteConfig& config) const {
  config.centralDatabasePath = (database_.path() / "central.db").string();
  config.templateServerHost = ftp_->address();
  config.templateServerAddress = web_->url("");
  config.ftpTemplates = {ftp_->user(), ftp_->password()};
  config.ftpExtensions = {ftp_->user(), ftp_->password()};
}

void TemplateServer::AddPackage(const std::string& name, const std::map<std::string, std::string>& files) {
  TempDir content;
  for (const auto& [path, text] : files) {
    const fs::path file = content.path() / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // Zipping "." from inside the content folder keeps archive paths relative to the package root;
  // -X leaves out extra file attributes.
  const auto result =
      RunCommand({"zip", "-q", "-r", "-X", (files_.path() / (name + ".zip")).string(), "."}, content.path().string());
  if (result.exitCode != 0) throw std::runtime_error("zip failed: " + result.err);
}

void TemplateServer::style(const std::string& name, const std::string& text) {
  std::lock_guard lock(stylesMutex_);
  styles_[name] = text;
}

}  // namespace zefra::testing
