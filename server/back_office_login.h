#pragma once
#include <chrono>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/host_objects.h"

namespace zefra::server {

// The back-office login: the page "/manager/default.asp", the "Manager"
// cookie it issues and checks, and "/manager/logout".
// The cookie's value (signed by the server like every cookie it sets) is the
// user, the issue time and a random nonce. It counts until the lifetime has
// passed since issue, or until its login is ended at logout; ended nonces are
// remembered until they would have expired anyway.
// Password checks are costly (Argon2id, 64 MB each): at most two run at once,
// and each failure from an address makes the next attempt from there wait,
// doubling up to a cap. Every failure gets the same answer and a log line.
// Thread safety: every member may be called from any thread.
class BackOfficeLogin {
 public:
  static constexpr const char* kCookieName = "Manager";
  static constexpr const char* kLoginPath = "/manager/default.asp";
  static constexpr const char* kLogoutPath = "/manager/logout";
  static constexpr const char* kUser = "admin";

  struct Delays {
    std::chrono::milliseconds first = std::chrono::seconds(1);
    std::chrono::milliseconds max = std::chrono::minutes(1);
  };
  BackOfficeLogin(std::string passwordHash, std::chrono::seconds lifetime);
  BackOfficeLogin(std::string passwordHash, std::chrono::seconds lifetime, Delays delays);

  // The login page; a posted password is checked and, when right, the cookie issued.
  void LoginPage(host::Request& request, host::Response& response, const std::string& remoteAddress);
  // Ends the login that `login` (a verified "Manager" value, may be empty)
  // carries, clears the cookie and leads back to the login page.
  void Logout(std::string_view login, host::Response& response);
  // The user of a verified "Manager" value while its login lasts.
  std::optional<std::string> User(std::string_view login);

  // Whether `password` is the administrator's, checked as a login attempt from
  // `remoteAddress` is (same slow-down after failures, same limit on checks at once).
  bool CheckPassword(const std::string& password, const std::string& remoteAddress);
  // The hash later checks use; the caller has stored it in site.toml.
  void SetPasswordHash(std::string passwordHash);
  // An Argon2id hash of `password` in libsodium's string form, as site.toml keeps it.
  static std::string HashPassword(const std::string& password);

  std::chrono::seconds lifetime() const { return lifetime_; }

 private:
  struct Login {
    std::string user;
    long long issued = 0;
    std::string nonce;
  };
  struct Failures {
    unsigned count = 0;
    bool checking = false;
    std::chrono::steady_clock::time_point retryAt;
  };
  static std::optional<Login> Parse(std::string_view value);
  // Why an attempt from `address` is refused before any check; empty when it may go ahead (and is then marked as under way).
  std::string Admit(const std::string& address);
  // The outcome of an admitted attempt; nothing when no check was made.
  void Record(const std::string& address, std::optional<bool> success);
  bool PasswordMatches(const std::string& password);

  std::string passwordHash_;  // guarded by mutex_
  const std::chrono::seconds lifetime_;
  const Delays delays_;
  std::counting_semaphore<2> checks_{2};
  std::mutex mutex_;
  std::unordered_map<std::string, Failures> failures_;
  std::unordered_map<std::string, long long> ended_;  // nonce -> when its login would expire
};

}  // namespace zefra::server
