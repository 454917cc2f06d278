#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "server/session/redis_client.h"
#include "tests/support/http_probe.h"

namespace zefra::testing {

// The demo site (`zefra init --demo`) with its database copied to the
// PostgreSQL database at `address` and site.toml switched to it (database/
// site.db set aside as site.db.aside, so that nothing reads it), its sessions
// and application values in the shared Redis, and the administrator's
// password kPassword. Needs PostgresServer::Shared() and RedisServer::Shared().
class PostgresDemoSite {
 public:
  static constexpr const char* kPassword = "right-password";
  // The guestbook's posting address.
  static constexpr const char* kGuestbook = "/16/Default.asp?sType=POST";

  PostgresDemoSite(std::filesystem::path root, std::string address);

  const std::filesystem::path& root() const { return root_; }
  const std::string& address() const { return address_; }

  // The verification code a picture put in the visitor's session, read where the processes keep it.
  std::string CodeOf(const std::string& cookie) const;
  // A fresh code shown by the server at port `shows`, then a guestbook message
  // posted to the one at `posts`; `cookie` is the visitor's session, made when empty.
  HttpProbeAnswer PostMessage(int shows, int posts, std::string& cookie, const std::string& title) const;

 private:
  std::filesystem::path root_;
  std::string address_;
  std::string sessionKeys_;
  std::unique_ptr<server::RedisClient> redis_;
};

// Whether a guestbook post was taken: the answer leads back to the guestbook.
bool PostTaken(const HttpProbeAnswer& answer);

}  // namespace zefra::testing
