/*
 * Creates new site folders. `CreateSite` builds everything in a sibling staging folder: the
 * folders, an owner-only database folder, the settings with a cookie secret and a password hash,
 * the site and central databases, and `site.xml`. It then runs the caller's `fill` on that staging
 * folder and only afterwards moves it into place. `RunInit` uses it with a fill step that, under
 * `--demo`, builds the demo site, and it prints the one-time administrator password.
 * `AddInitCommand` registers `init` and its options.
 */
#include "cli/init_command.h"

#include <sodium.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "backoffice/site_settings_file.h"
#include "cli/demo_site.h"
#include "cli/usage_error.h"
#include "common/site_schema.h"
#include "common/tag_catalogue.h"
#include "host/data/connection.h"
#include "host/cookie_signer.h"
#include "host/site_config.h"
#include "server/back_office/back_office_login.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

// Readable, unambiguous characters for a password typed by hand.
std::string NewAdminPassword() {
  static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string password;
  // `sizeof alphabet - 1` leaves out the terminating zero, so each of the 16 characters is drawn
  // evenly from the 56 letters and digits.
  for (int i = 0; i < 16; ++i) password += alphabet[randombytes_uniform(sizeof alphabet - 1)];
  return password;
}

// The databases, like site.toml, are for the site's owner only.
constexpr auto kOwnerFile = fs::perms::owner_read | fs::perms::owner_write;
constexpr auto kOwnerFolder = fs::perms::owner_all;

void CreateDatabase(const std::string& path, void (*createSchema)(host::Connection&)) {
  auto connection = host::Connection::Create(path);
  // The permissions are set before the schema is written, so the data never sits in a file others
  // can read.
  fs::permissions(path, kOwnerFile, fs::perm_options::replace);
  createSchema(*connection);
}

}  // namespace

std::string CreateSite(const std::string& folder, const std::function<void(const host::SiteConfig&)>& fill) {
  fs::path root = fs::absolute(folder).lexically_normal();
  // Either the settings file or the site database counts as an existing site.
  if (fs::exists(root / "site.toml") || fs::exists(root / "database" / "site.db")) {
    throw UsageError("a site already exists at " + root.string());
  }
  // An existing folder that holds no site is allowed, and the new site's entries are moved into
  // it.
  if (fs::exists(root) && !fs::is_directory(root)) throw UsageError(root.string() + " is not a folder");
  // Build in a sibling folder and move it in place, so a failure leaves nothing half made.
  fs::path staging = root;
  // For example, "/srv/site" is staged in "/srv/site.init-tmp".
  staging += ".init-tmp";
  // This removes anything left behind by an earlier staging run.
  fs::remove_all(staging);
  try {
    for (const char* name : {"database", "main", "include", "html", "bak"}) fs::create_directories(staging / name);
    fs::permissions(staging / "database", kOwnerFolder, fs::perm_options::replace);
    host::SiteConfig config;
    // Every path derived from the config, including the database files and `Save`, points into the
    // staging folder, and so does the config `fill` receives.
    config.siteRoot = staging.string();
    config.cookieSecret = host::CookieSigner::NewSecretHex();
    const std::string password = NewAdminPassword();
    // Only the hash is stored; the plain password is returned to the caller once.
    config.adminPasswordHash = server::BackOfficeLogin::HashPassword(password);
    CreateDatabase(config.siteDatabasePath(), [](host::Connection& c) {
      CreateSiteSchema(c);
      SeedTagCatalogue(c);
    });
    CreateDatabase(config.centralDatabaseFile(), &CreateCentralSchema);
    config.Save();
    // The settings file the back office records uploads and generations in.
    SiteSettingsFile::Initial().Save((staging / "site.xml").string());
    fill(config);
    if (fs::exists(root)) {
      // When the target folder exists, each top-level entry is moved in on its own.
      for (const auto& entry : fs::directory_iterator(staging)) fs::rename(entry.path(), root / entry.path().filename());
      fs::remove(staging);
    } else {
      // The parent exists here, because making the staging folders created it.
      fs::rename(staging, root);
    }
    return password;
  } catch (...) {
    std::error_code ec;
    // The `error_code` overload keeps a cleanup failure from replacing the original exception,
    // which is then rethrown.
    fs::remove_all(staging, ec);
    throw;
  }
}

int RunInit(const InitOptions& options) {
  const std::string password = CreateSite(options.folder, [&](const host::SiteConfig& config) {
    // Without `--demo`, the fill step adds nothing.
    if (!options.demo) return;
    auto connection = std::make_shared<host::Connection>();
    connection->Open(config.siteDatabasePath());
    BuildDemoSite(config.siteRoot, connection, options.templateFolder);
  });
  std::cout << "site created at " << fs::absolute(options.folder).lexically_normal().string() << "\n"
            << "back-office administrator password (shown only now): " << password << "\n";
  return 0;
}

void AddInitCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<InitOptions>();
  auto* cmd = app.add_subcommand("init", "Create a site folder: site.toml, databases and the site's folders");
  cmd->add_option("dir", options->folder, "folder of the new site")->required();
  cmd->add_flag("--demo", options->demo, "fill the site with the demo company site and its template");
  // The default is set before the option is added, so `capture_default_str` shows it in the help.
  options->templateFolder = DemoTemplateFolder();
  cmd->add_option("--demo-template", options->templateFolder, "folder of the demo template")->capture_default_str();
  cmd->callback([options, &exitCode] { exitCode = RunInit(*options); });
}

}  // namespace zefra::cli
