#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/data/connection.h"
#include "host/host_objects.h"

namespace zefra::server {

// The back-office login: the page "/manager/default.asp", the "Manager"
// cookie it issues and checks, and "/manager/logout".
// The cookie's value (signed by the server like every cookie it sets) is the
// user, the issue time, the user's login generation and a random nonce. It
// counts until the lifetime has passed since issue, or until the generation,
// kept in the site database, moves on: a logout and a password change end every
// login of the user, in every server of the site and after a restart.
// Password checks are costly (Argon2id, 64 MB each): at most two run at once
// (the site server runs those of the login page one at a time, on a queue off
// its request threads, each reserved first), and each failure from an address makes the next attempt from there wait,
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
  // `database` gives the calling thread's connection to the site database.
  using Database = std::function<host::ConnectionPtr()>;
  BackOfficeLogin(std::string passwordHash, std::chrono::seconds lifetime, Database database);
  BackOfficeLogin(std::string passwordHash, std::chrono::seconds lifetime, Database database, Delays delays);

  // The login page; a posted password is checked and, when right, the cookie
  // issued. `reserved`: the check of `remoteAddress` was reserved (Reserve).
  void LoginPage(host::Request& request, host::Response& response, const std::string& remoteAddress,
                 bool reserved = false);
  // Ends every login of the user that `login` (a verified "Manager" value, may
  // be empty) carries, clears the cookie and leads back to the login page.
  void Logout(std::string_view login, host::Response& response);
  // The user of a verified "Manager" value while its login lasts; nothing also
  // when the site database cannot say (logged).
  std::optional<std::string> User(std::string_view login);
  // Sets the cookie of a new login of the administrator.
  void Issue(host::Response& response);

  // Whether `password` is the administrator's, checked as a login attempt from
  // `remoteAddress` is (same slow-down after failures, same limit on checks at once).
  bool CheckPassword(const std::string& password, const std::string& remoteAddress, bool reserved = false);
  // Reserves the one check an address may have under way, for an attempt that
  // waits for its turn: the failures in a row from there so far; nothing when
  // an attempt from there is refused unchecked now (it needs no turn).
  // Unreserve gives back a check that will not run.
  std::optional<unsigned> Reserve(const std::string& remoteAddress);
  void Unreserve(const std::string& remoteAddress);
  // The hash later checks use; the caller has stored it in site.toml. Every
  // login issued before ends (Issue gives the changer a new one).
  void SetPasswordHash(std::string passwordHash);
  // An Argon2id hash of `password` in libsodium's string form, as site.toml keeps it.
  static std::string HashPassword(const std::string& password);

  std::chrono::seconds lifetime() const { return lifetime_; }

 private:
  struct Login {
    std::string user;
    long long issued = 0;
    long long generation = 0;
    std::string nonce;
  };
  struct Failures {
    unsigned count = 0;
    bool checking = false;
    std::chrono::steady_clock::time_point retryAt;
  };
  static std::optional<Login> Parse(std::string_view value);
  // Why an attempt from `address` is refused before any check; empty when it may go ahead (and is then marked as
  // under way, `failures` set to the failures in a row from there).
  std::string Admit(const std::string& address, unsigned* failures = nullptr);
  // The outcome of an admitted attempt; nothing when no check was made.
  void Record(const std::string& address, std::optional<bool> success);
  bool PasswordMatches(const std::string& password);

  std::string passwordHash_;  // guarded by mutex_
  const std::chrono::seconds lifetime_;
  const Database database_;
  const Delays delays_;
  std::counting_semaphore<2> checks_{2};
  std::mutex mutex_;
  std::unordered_map<std::string, Failures> failures_;
};

}  // namespace zefra::server
