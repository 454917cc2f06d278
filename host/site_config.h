#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/server_limits.h"

namespace zefra::host {

// An FTP account on the template server.
struct FtpAccount {
  std::string user;
  std::string password;
};

// What unpacking one archive may write, the [archive] table of site.toml:
// restores, template and update packages. Beyond either limit the archive is
// refused (a zip bomb expands a few megabytes into gigabytes).
struct ArchiveSettings {
  std::uint64_t maxUnpackedBytes = 4ull * 1024 * 1024 * 1024;  // all entries together
  unsigned maxUnpackedRatio = 200;  // bytes written per byte of the archive file
};

// Pictures uploaded from the back office, the [uploads] table of site.toml:
// each is shrunk to fit a square of pictureMaxPx and gets a thumbnail that
// fits one of thumbnailPx.
struct UploadSettings {
  unsigned pictureMaxPx = 1600;
  unsigned thumbnailPx = 240;
};

// The settings of one site, read from site.toml in the site folder. Every
// value has a default, so a missing file or key gives a working site.
// A plain value: the server loads it once and shares it read-only
// (std::shared_ptr<const SiteConfig>) with every request thread.
struct SiteConfig {
  std::string siteRoot;

  std::string helpSiteAddress = "http://help.zzjz.net";
  // Template server: host name (FTP, central database) and web address (scheme and host).
  std::string templateServerHost = "127.0.0.1";
  std::string templateServerAddress = "http://127.0.0.1";
  // How long the back office waits for the template server to answer before it gives up.
  unsigned templateServerTimeoutSeconds = 10;
  std::string mapScriptAddress = "http://api.51ditu.com/js/maps.js";
  // The Flash player maker's download and player-page hosts (scheme and host) named by movie advertisements.
  std::string flashDownloadAddress = "http://download.macromedia.com";
  std::string flashPlayerAddress = "http://www.macromedia.com";
  // Where static generation asks for the site's own pages (scheme, host and port):
  // the address `zefra serve` listens on by default.
  std::string generationSiteAddress = "http://127.0.0.1:8080";
  // The site's public address (scheme and host, no trailing "/"), which the sitemap,
  // the feeds, robots.txt and the pages' canonical addresses name. Empty: the server
  // names the request's host when it is one of `allowedHosts` (compared without regard
  // to letter case, port included), else its own listening address.
  std::string publicAddress;
  std::vector<std::string> allowedHosts;
  // The host names a server of many sites (`zefra serve --sites`) answers for this site,
  // lower-case, without port ("www.example.com"); a single-site server answers any.
  std::vector<std::string> hosts;
  // The paths robots.txt asks crawlers to keep out of.
  std::vector<std::string> robotsDisallow{"/manager/", "/bak/", "/database/"};

  // Site database: the SQLite file database/site.db by default, or with driver
  // "postgresql" the PostgreSQL database at `databaseUrl` ("postgresql://..."),
  // which several servers of one site share.
  std::string databaseDriver = "sqlite";
  std::string databaseUrl;

  // Sessions and application values: in memory by default, or in the Redis at
  // `redisUrl` ("redis://[[user]:password@]host[:port][/db]"), which several
  // servers of one site share. Their keys start with `redisPrefix`; empty, a
  // prefix of this site's own is made from its database and cookie secret.
  std::string redisUrl;
  std::string redisPrefix;

  // Central database: an SQLite file by default (relative paths from the site folder).
  std::string centralDatabaseDriver = "sqlite";
  std::string centralDatabasePath = "database/central.db";
  std::string centralDatabaseUser = "modHubData";
  std::string centralDatabaseCatalog = "modHubData";
  std::string centralDatabasePassword = "Q71bR4xN8wD3kT6mZ9pL2";

  FtpAccount ftpTemplates{"ovModService", "Kp4wQe8TzM2rYb6H"};
  FtpAccount ftpUpdates{"ovUpdService", "Kp4wQe8TzM2rYb6H"};
  FtpAccount ftpExtensions{"ovExtFiles", "Tg3jPz5NcU8vDm1A"};
  FtpAccount ftpSiteUploads{"ovSiteService", "Hn7cVd2LqW9eBx4F"};
  FtpAccount ftpSiteUploadsBasic{"ovSiteService", "PebWolfRiver2853"};
  FtpAccount ftpBorderImages{"ovBorderImages", "xuTrellisKomba417"};

  // Signs the cookies this server sets (hex); made by `zefra init`.
  std::string cookieSecret;
  // libsodium password hash of the back-office administrator; made by `zefra init`.
  std::string adminPasswordHash;

  ServerLimits server;
  ArchiveSettings archive;
  UploadSettings uploads;

  std::string siteDatabasePath() const;  // database/site.db under the site folder
  // What a connection opens for the site database: the PostgreSQL address or siteDatabasePath().
  std::string siteDatabaseAddress() const;
  bool siteDatabaseIsFile() const { return databaseDriver != "postgresql"; }
  // The address of the server that holds the site database; empty when it is the file.
  std::string siteDatabaseServer() const { return siteDatabaseIsFile() ? std::string() : databaseUrl; }
  std::string centralDatabaseFile() const;

  // Reads DIR/site.toml; a missing file gives the defaults. Throws zefra::Error
  // naming the file and line for a malformed file.
  static SiteConfig Load(const std::string& siteRoot);
  // Writes DIR/site.toml with every value (readable by the owner only).
  void Save() const;
};

}  // namespace zefra::host
