/*
 * Reads and writes site.toml through toml++. Load starts from the SiteConfig defaults and
 * overwrites only the keys the file holds, checking each against the kind it expects and throwing
 * an Error that names the file and the key, or the line for a parse failure. Save writes every
 * field back under the same dotted keys that Load reads. The helpers in the unnamed namespace each
 * handle one kind of key: plain text, text arrays, positive counts bounded by the target type,
 * booleans and FTP user/password pairs. Paths derived from the settings are computed on demand
 * from siteRoot and the database fields.
 */
#include "host/site_config.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <toml++/toml.h>

#include "host/core/error.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::host {
namespace {

void Read(const toml::table& t, std::string_view path, std::string& into) {
  // A missing key, or one whose value is not text, leaves `into` at its default without an error.
  if (auto v = t.at_path(path).value<std::string>()) into = *v;
}

// An array of texts; anything else names the key in the error.
void ReadTexts(const toml::table& t, const fs::path& file, std::string_view path, std::vector<std::string>& into) {
  // at_path walks dotted keys, so "site.hosts" finds `hosts` inside the [site] table.
  auto node = t.at_path(path);
  if (!node) return;
  const auto* array = node.as_array();
  if (!array) throw Error(file.string() + ": " + std::string(path) + " must be an array of texts");
  // Items are collected aside and assigned only after all of them pass, so a bad item throws
  // before `into` is touched.
  std::vector<std::string> texts;
  for (const auto& item : *array) {
    auto text = item.value<std::string>();
    if (!text) throw Error(file.string() + ": " + std::string(path) + " must be an array of texts");
    texts.push_back(std::move(*text));
  }
  // The file's array replaces the default rather than adding to it, so an empty array clears
  // robotsDisallow's three default paths.
  into = std::move(texts);
}

toml::array TextArray(const std::vector<std::string>& texts) {
  toml::array array;
  for (const auto& text : texts) array.push_back(text);
  return array;
}

void ReadAccount(const toml::table& t, std::string_view name, FtpAccount& into) {
  // The keys are ftp.<name>.user and ftp.<name>.password, for example ftp.templates.user; either
  // may be missing on its own.
  std::string base = "ftp." + std::string(name);
  Read(t, base + ".user", into.user);
  Read(t, base + ".password", into.password);
}

// A positive whole number; anything else names the key in the error.
template <class T>
void ReadCount(const toml::table& t, const fs::path& file, std::string_view path, T& into) {
  auto node = t.at_path(path);
  if (!node) return;
  auto v = node.value<std::int64_t>();
  // Zero and negatives fail, and so does anything above what T holds, for example 5000000000 for a
  // 32-bit unsigned; the unsigned cast runs only after *v < 1 has ruled out negatives.
  if (!v || *v < 1 || static_cast<std::uint64_t>(*v) > std::numeric_limits<T>::max()) {
    throw Error(file.string() + ": " + std::string(path) + " must be a positive whole number");
  }
  into = static_cast<T>(*v);
}

// true or false; anything else names the key in the error.
void ReadFlag(const toml::table& t, const fs::path& file, std::string_view path, bool& into) {
  auto node = t.at_path(path);
  if (!node) return;
  // Only a TOML boolean passes; 1, or "true" in quotes, is refused.
  if (!node.is_boolean()) throw Error(file.string() + ": " + std::string(path) + " must be true or false");
  into = *node.value<bool>();
}

// TOML integers are signed 64-bit. Loaded counts came from such an integer, so they convert back
// unchanged.
std::int64_t Count(std::uint64_t n) { return static_cast<std::int64_t>(n); }

toml::table AccountTable(const FtpAccount& a) { return toml::table{{"user", a.user}, {"password", a.password}}; }

// Letters, digits and hyphens in dot-separated labels of at most 63 characters; no port.
bool IsHostName(std::string_view host) {
  // 253 characters is the longest name DNS allows. Only lower-case letters pass, which is why Load
  // lower-cases hosts before checking them.
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  for (const char c : host) {
    if (c == '.') {
      // A dot with no label before it fails, as in ".example.com" or "a..b".
      if (label == 0) return false;
      label = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      // Counts the current label's length; the 64th character of one label fails.
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  // A trailing dot leaves the last label empty, so "example.com." is refused.
  return label > 0;
}

std::string Resolve(const std::string& root, const std::string& path) {
  fs::path p(path);
  // An absolute path is kept as it is; a relative one, such as the default database/central.db, is
  // joined to the site root.
  return p.is_absolute() ? p.string() : (fs::path(root) / p).string();
}

}  // namespace

// Always under the site folder, whatever the driver; siteDatabaseAddress picks between this path
// and databaseUrl.
std::string SiteConfig::siteDatabasePath() const { return (fs::path(siteRoot) / "database" / "site.db").string(); }

std::string SiteConfig::siteDatabaseAddress() const {
  return siteDatabaseIsFile() ? siteDatabasePath() : databaseUrl;
}

std::string SiteConfig::centralDatabaseFile() const { return Resolve(siteRoot, centralDatabasePath); }

SiteConfig SiteConfig::Load(const std::string& siteRoot) {
  SiteConfig config;
  config.siteRoot = siteRoot;
  fs::path file = fs::path(siteRoot) / "site.toml";
  // A missing file is not an error: the defaults stand, with only siteRoot set.
  if (!fs::exists(file)) return config;
  toml::table t;
  try {
    t = toml::parse_file(file.string());
  } catch (const toml::parse_error& e) {
    std::ostringstream msg;
    // The message reads file:line: description, using the line where the faulty source begins.
    msg << file.string() << ":" << e.source().begin.line << ": " << e.description();
    throw Error(msg.str());
  }
  Read(t, "site.help_site_address", config.helpSiteAddress);
  Read(t, "site.map_script_address", config.mapScriptAddress);
  Read(t, "site.flash_download_address", config.flashDownloadAddress);
  Read(t, "site.flash_player_address", config.flashPlayerAddress);
  Read(t, "generation.site_address", config.generationSiteAddress);
  Read(t, "site.public_address", config.publicAddress);
  while (config.publicAddress.ends_with('/')) config.publicAddress.pop_back();
  // The scheme is compared without regard to case. An empty value passes, leaving the server to
  // choose an address per request.
  if (!config.publicAddress.empty() && !StartsWithNoCase(config.publicAddress, "http://") &&
      !StartsWithNoCase(config.publicAddress, "https://")) {
    throw Error(file.string() + ": site.public_address must be \"http://...\" or \"https://...\"");
  }
  ReadTexts(t, file, "site.allowed_hosts", config.allowedHosts);
  ReadTexts(t, file, "site.hosts", config.hosts);
  for (auto& host : config.hosts) {
    host = ToLowerAscii(host);
    if (!IsHostName(host)) throw Error(file.string() + ": site.hosts holds \"" + host + "\", which is not a host name");
  }
  ReadTexts(t, file, "site.robots_disallow", config.robotsDisallow);
  // Each path becomes one Disallow line in robots.txt, so it is checked before it can be written
  // there.
  for (const auto& path : config.robotsDisallow) {
    // A line break would start a rule of its own in robots.txt.
    if (path.find_first_of("\r\n") != std::string::npos) {
      throw Error(file.string() + ": site.robots_disallow holds a path with a line break");
    }
  }
  Read(t, "template_server.host", config.templateServerHost);
  Read(t, "template_server.address", config.templateServerAddress);
  // A timeout of zero or a negative number throws, like every count read through ReadCount.
  ReadCount(t, file, "template_server.timeout_seconds", config.templateServerTimeoutSeconds);
  Read(t, "database.driver", config.databaseDriver);
  Read(t, "database.url", config.databaseUrl);
  // Checked only after both database keys are read. The comparison is case-sensitive, so "SQLite"
  // is refused.
  if (config.databaseDriver != "sqlite" && config.databaseDriver != "postgresql") {
    throw Error(file.string() + ": database.driver must be \"sqlite\" or \"postgresql\", not \"" +
                config.databaseDriver + "\"");
  }
  // Only the postgresql driver needs a URL, and either scheme spelling passes; with sqlite the URL
  // is not checked at all.
  if (!config.siteDatabaseIsFile() && !StartsWithNoCase(config.databaseUrl, "postgresql://") &&
      !StartsWithNoCase(config.databaseUrl, "postgres://")) {
    throw Error(file.string() + ": database.driver \"postgresql\" needs database.url = \"postgresql://...\"");
  }
  Read(t, "redis.url", config.redisUrl);
  Read(t, "redis.prefix", config.redisPrefix);
  // An empty URL keeps sessions in memory; any other value must carry the redis scheme.
  if (!config.redisUrl.empty() && !StartsWithNoCase(config.redisUrl, "redis://")) {
    throw Error(file.string() + ": redis.url must be \"redis://...\"");
  }
  // The central database keys are read as text with no checks, and each missing key keeps its
  // default.
  Read(t, "central_database.driver", config.centralDatabaseDriver);
  Read(t, "central_database.path", config.centralDatabasePath);
  Read(t, "central_database.user", config.centralDatabaseUser);
  Read(t, "central_database.catalog", config.centralDatabaseCatalog);
  Read(t, "central_database.password", config.centralDatabasePassword);
  // Each account is read from its own [ftp.<name>] table; the name given here must match the one
  // Save writes.
  ReadAccount(t, "templates", config.ftpTemplates);
  ReadAccount(t, "updates", config.ftpUpdates);
  ReadAccount(t, "extensions", config.ftpExtensions);
  ReadAccount(t, "site_uploads", config.ftpSiteUploads);
  ReadAccount(t, "site_uploads_basic", config.ftpSiteUploadsBasic);
  ReadAccount(t, "border_images", config.ftpBorderImages);
  Read(t, "security.cookie_secret", config.cookieSecret);
  Read(t, "security.admin_password_hash", config.adminPasswordHash);
  // Each limit keeps its ServerLimits default unless its key is present. maxBodyBytes, idleSeconds
  // and maxStreams are never read from the file.
  auto& server = config.server;
  ReadCount(t, file, "server.max_connections", server.maxConnections);
  ReadCount(t, file, "server.max_connections_per_address", server.maxConnectionsPerAddress);
  ReadCount(t, file, "server.request_head_seconds", server.requestHeadSeconds);
  ReadCount(t, file, "server.request_body_seconds", server.requestBodySeconds);
  ReadCount(t, file, "server.request_body_min_rate", server.requestBodyMinRate);
  ReadCount(t, file, "server.max_sessions", server.maxSessions);
  ReadCount(t, file, "server.max_session_bytes", server.maxSessionBytes);
  ReadCount(t, file, "server.session_minutes", server.sessionMinutes);
  ReadCount(t, file, "server.aspx_cache_bytes", server.aspxCacheBytes);
  ReadFlag(t, file, "server.page_cache", server.pageCache);
  ReadCount(t, file, "server.page_cache_bytes", server.pageCacheBytes);
  ReadCount(t, file, "server.counter_flush_seconds", server.counterFlushSeconds);
  ReadCount(t, file, "server.max_form_fields", server.maxFormFields);
  ReadCount(t, file, "server.login_seconds", server.loginSeconds);
  ReadCount(t, file, "server.max_queued_logins", server.maxQueuedLogins);
  ReadCount(t, file, "server.max_upload_bytes", server.maxUploadBytes);
  // The [archive] and [uploads] values follow the same rule: a positive whole number that fits the
  // field, or the default.
  ReadCount(t, file, "archive.max_unpacked_bytes", config.archive.maxUnpackedBytes);
  ReadCount(t, file, "archive.max_unpacked_ratio", config.archive.maxUnpackedRatio);
  ReadCount(t, file, "uploads.picture_max_px", config.uploads.pictureMaxPx);
  ReadCount(t, file, "uploads.thumbnail_px", config.uploads.thumbnailPx);
  return config;
}

void SiteConfig::Save() const {
  // Every field is written, defaults included, so the saved file lists every key Load reads. The
  // ftp tables nest, giving the ftp.<name>.user paths that ReadAccount looks up.
  toml::table t{
      {"site", toml::table{{"help_site_address", helpSiteAddress}, {"map_script_address", mapScriptAddress},
                                  {"flash_download_address", flashDownloadAddress},
                                  {"flash_player_address", flashPlayerAddress},
                                  {"public_address", publicAddress},
                                  {"allowed_hosts", TextArray(allowedHosts)},
                                  {"hosts", TextArray(hosts)},
                                  {"robots_disallow", TextArray(robotsDisallow)}}},
      {"generation", toml::table{{"site_address", generationSiteAddress}}},
      {"template_server", toml::table{{"host", templateServerHost},
                                      {"address", templateServerAddress},
                                      {"timeout_seconds", Count(templateServerTimeoutSeconds)}}},
      {"database", toml::table{{"driver", databaseDriver}, {"url", databaseUrl}}},
      {"redis", toml::table{{"url", redisUrl}, {"prefix", redisPrefix}}},
      {"central_database", toml::table{{"driver", centralDatabaseDriver},
                                       {"path", centralDatabasePath},
                                       {"user", centralDatabaseUser},
                                       {"catalog", centralDatabaseCatalog},
                                       {"password", centralDatabasePassword}}},
      {"ftp", toml::table{{"templates", AccountTable(ftpTemplates)},
                          {"updates", AccountTable(ftpUpdates)},
                          {"extensions", AccountTable(ftpExtensions)},
                          {"site_uploads", AccountTable(ftpSiteUploads)},
                          {"site_uploads_basic", AccountTable(ftpSiteUploadsBasic)},
                          {"border_images", AccountTable(ftpBorderImages)}}},
      {"security", toml::table{{"cookie_secret", cookieSecret}, {"admin_password_hash", adminPasswordHash}}},
      {"server", toml::table{{"max_connections", Count(server.maxConnections)},
                             {"max_connections_per_address", Count(server.maxConnectionsPerAddress)},
                             {"request_head_seconds", Count(server.requestHeadSeconds)},
                             {"request_body_seconds", Count(server.requestBodySeconds)},
                             {"request_body_min_rate", Count(server.requestBodyMinRate)},
                             {"max_sessions", Count(server.maxSessions)},
                             {"max_session_bytes", Count(server.maxSessionBytes)},
                             {"session_minutes", Count(server.sessionMinutes)},
                             {"aspx_cache_bytes", Count(server.aspxCacheBytes)},
                             {"page_cache", server.pageCache},
                             {"page_cache_bytes", Count(server.pageCacheBytes)},
                             {"counter_flush_seconds", Count(server.counterFlushSeconds)},
                             {"max_form_fields", Count(server.maxFormFields)},
                             {"login_seconds", Count(server.loginSeconds)},
                             {"max_queued_logins", Count(server.maxQueuedLogins)},
                             {"max_upload_bytes", Count(server.maxUploadBytes)}}},
      {"archive", toml::table{{"max_unpacked_bytes", Count(archive.maxUnpackedBytes)},
                              {"max_unpacked_ratio", Count(archive.maxUnpackedRatio)}}},
      {"uploads", toml::table{{"picture_max_px", Count(uploads.pictureMaxPx)},
                              {"thumbnail_px", Count(uploads.thumbnailPx)}}},
  };
  // The settings go to site.toml.tmp first and are renamed over site.toml, so a failed write
  // leaves the old site.toml as it was.
  fs::path file = fs::path(siteRoot) / "site.toml";
  fs::path temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) throw Error("cannot write " + temp.string());
    out << "# Site settings. Keep this file private: it holds passwords and the cookie-signing secret.\n" << t << "\n";
    // The flush inside the block catches a failed write before the stream closes; on failure the
    // temporary file stays behind and site.toml is untouched.
    if (!out.flush()) throw Error("cannot write " + temp.string());
  }
  ::chmod(temp.c_str(), 0600);
  // std::filesystem::rename throws filesystem_error if it fails, so Save either replaces the file
  // or throws.
  fs::rename(temp, file);
}

}  // namespace zefra::host
