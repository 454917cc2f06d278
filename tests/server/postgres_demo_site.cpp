/*
 * Prepares a demo site served from PostgreSQL with its sessions in a shared Redis, and drives
 * guestbook posts against it across two server processes. The constructor builds the demo folder,
 * copies and switches its database, points the settings at Redis under a random key prefix, stores
 * a password hash and moves the SQLite file aside, then opens its own Redis client. CodeOf reads a
 * session's verification code directly from Redis. PostMessage uses it to fill the form after
 * asking one server for a picture and posting to another.
 */
#include "tests/server/postgres_demo_site.h"

#include <sodium.h>

#include <stdexcept>
#include <utility>

#include "host/cookie_signer.h"
#include "host/site_config.h"
#include "tests/server/served_site.h"
#include "tests/support/redis_server.h"
#include "tests/support/run_command.h"
#include "tests/support/site_snapshot.h"

namespace fs = std::filesystem;

namespace zefra::testing {

PostgresDemoSite::PostgresDemoSite(fs::path root, std::string address)
    : root_(std::move(root)), address_(std::move(address)) {
  MakeDemoSite(root_);
  // The copy runs as the program's own command; any non-zero exit stops the fixture, with the
  // command's output and errors in the message.
  const auto copied = RunCommand({ZefraProgram(), "db", "copy", root_.string(), "--to", address_, "--switch"});
  if (copied.exitCode != 0) throw std::runtime_error("zefra db copy failed: " + copied.out + copied.err);
  auto config = host::SiteConfig::Load(root_.string());
  config.redisUrl = RedisServer::Shared()->Address();
  // A random prefix keeps the keys of each site apart in the shared Redis.
  config.redisPrefix = "test:" + host::RandomHex(8) + ":";
  char hash[crypto_pwhash_STRBYTES];
  // The minimal work limits keep hashing fast; the result is a self-describing libsodium hash
  // string, stored as it is.
  if (sodium_init() < 0 || crypto_pwhash_str(hash, kPassword, std::char_traits<char>::length(kPassword),
                                             crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN) != 0) {
    throw std::runtime_error("no password hash made");
  }
  config.adminPasswordHash = hash;
  config.Save();
  // This must match the prefix saved above, because CodeOf builds its session keys from it.
  sessionKeys_ = config.redisPrefix + "session:";
  // Served from PostgreSQL alone.
  fs::rename(root_ / "database" / "site.db", root_ / "database" / "site.db.aside");
  redis_ = std::make_unique<server::RedisClient>(config.redisUrl);
}

std::string PostgresDemoSite::CodeOf(const std::string& cookie) const {
  // Takes everything after the first '=', e.g. "Cookie: SID=ab12" gives "ab12"; a cookie without
  // '=' yields the whole string.
  const std::string id = cookie.substr(cookie.find('=') + 1);
  return server::RedisClient::Decode(redis_->Command({"HGET", sessionKeys_ + id, "getcode"}).text).toText();
}

HttpProbeAnswer PostgresDemoSite::PostMessage(int shows, int posts, std::string& cookie,
                                              const std::string& title) const {
  if (cookie.empty()) {
    // The first picture request creates the session, and its Set-Cookie becomes the visitor's
    // cookie, written back to the caller.
    cookie = SessionCookie(HttpGet(shows, "/include/Radcode.asp"));
  } else {
    // A fresh picture puts a new code into the existing session before CodeOf reads it for the
    // form.
    HttpGet(shows, "/include/Radcode.asp", {cookie});
  }
  return HttpPost(posts, kGuestbook,
                  FormBody({{"withBoard", "16"},
                            {"pGuestId", "0"},
                            {"GuestBoardId", ""},
                            {"txtName", "visitor"},
                            {"txtTitle", title},
                            {"txtBody", "hello"},
                            {"TextBoxRegisterCode", CodeOf(cookie)}}),
                  {cookie, "Content-Type: application/x-www-form-urlencoded"});
}

bool PostTaken(const HttpProbeAnswer& answer) {
  // rfind at position 0 acts as a prefix test, so the redirect must start with "?GuestBoardId=".
  return answer.status == 302 && answer.header("location").rfind("?GuestBoardId=", 0) == 0;
}

}  // namespace zefra::testing
