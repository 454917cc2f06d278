/*
 * Guards the back-office login through three mechanisms. First, a cookie
 * "user|issued|generation|nonce" is accepted while it is young enough and its generation equals
 * the one stored in the database, so raising that generation ends every earlier login. Second, the
 * password is checked against a libsodium hash string. Third, each address's failures are counted
 * and delays between attempts double. An attempt is admitted either through Reserve or inside
 * CheckPassword, which sets the address's checking flag, and Record must follow to clear it. A
 * mutex guards the failure table and the hash, and the checks_ semaphore limits how many hash
 * checks run at once.
 */
#include "server/back_office/back_office_login.h"

#include <sodium.h>

#include <algorithm>

#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/cookie_signer.h"
#include "host/core/error.h"
#include "host/log.h"
#include "host/text.h"
#include "server/site/message_pages.h"

namespace zefra::server {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Addresses remembered for their failures; past this, the oldest news is forgotten.
constexpr std::size_t kMaxTrackedAddresses = 10000;
// How long a password check may wait for one of the two places.
constexpr auto kCheckWait = std::chrono::seconds(10);
// Clocks of visitors may run a little ahead.
constexpr long long kClockSkewSeconds = 60;

// Gives wall-clock seconds since the epoch, the same scale as the cookie's issued field.
long long Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string NewNonce() { return host::RandomHex(16); }

// Only lowercase hex digits pass, so an uppercase nonce is rejected by Parse.
bool IsHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string Escape(std::string_view text) { return host::Server::HTMLEncode(text); }

}  // namespace

BackOfficeLogin::BackOfficeLogin(std::string passwordHash, std::chrono::seconds lifetime, Database database)
    : BackOfficeLogin(std::move(passwordHash), lifetime, std::move(database), Delays{}) {}

BackOfficeLogin::BackOfficeLogin(std::string passwordHash, std::chrono::seconds lifetime, Database database,
                                 Delays delays)
    : passwordHash_(std::move(passwordHash)), lifetime_(lifetime), database_(std::move(database)), delays_(delays) {
  // libsodium must be initialised before its hashing functions are used. A failure stops
  // construction.
  if (sodium_init() < 0) throw Error("libsodium failed to start");
}

// "user|issued|generation|nonce"; the user is all before the last three fields.
std::optional<BackOfficeLogin::Login> BackOfficeLogin::Parse(std::string_view value) {
  std::string_view fields[3];
  // The three numeric fields are cut from the right, so a user containing '|' survives. For
  // example, "a|b|100|7|<nonce>" gives the user "a|b".
  for (int i = 2; i >= 0; --i) {
    const std::size_t bar = value.rfind('|');
    if (bar == std::string_view::npos) return std::nullopt;
    fields[i] = value.substr(bar + 1);
    value = value.substr(0, bar);
  }
  // At most 12 digits keeps stoll within range, so it cannot throw.
  const auto isNumber = [](std::string_view s) { return !s.empty() && s.size() <= 12 && text::IsDigits(s); };
  if (value.empty() || !isNumber(fields[0]) || !isNumber(fields[1]) || fields[2].size() != 32 || !IsHex(fields[2])) {
    return std::nullopt;
  }
  return Login{std::string(value), std::stoll(std::string(fields[0])), std::stoll(std::string(fields[1])),
               std::string(fields[2])};
}

std::optional<std::string> BackOfficeLogin::User(std::string_view value) {
  auto login = Parse(value);
  if (!login) return std::nullopt;
  const long long now = Now();
  // A login issued more than 60 seconds in the future, or older than the lifetime, is refused.
  // With a lifetime of 3600, a login issued 3601 seconds ago fails.
  if (login->issued > now + kClockSkewSeconds || now - login->issued > lifetime_.count()) return std::nullopt;
  try {
    // A generation that no longer matches means a logout or a password change has ended this
    // login. A database error refuses the login rather than admitting it.
    if (LoginGeneration(*database_(), login->user) != login->generation) return std::nullopt;
  } catch (const Error& e) {
    host::Log(host::LogLevel::kError, "back-office login not checked: " + std::string(e.what()));
    return std::nullopt;
  }
  return login->user;
}

void BackOfficeLogin::Logout(std::string_view value, host::Response& response) {
  // Only a currently valid cookie raises the generation. The cookie is cleared and the redirect
  // sent in every case.
  if (auto login = Parse(value); login && User(value)) {
    NextLoginGeneration(*database_(), login->user);
    host::Log(host::LogLevel::kInfo, "back-office logout of " + login->user + ": every login of it ended");
  }
  response.SetCookie(kCookieName, "");
  response.Redirect(kLoginPath);
}

void BackOfficeLogin::Issue(host::Response& response) {
  // The cookie always names kUser with its current generation and the present time.
  const long long generation = LoginGeneration(*database_(), kUser);
  response.SetCookie(kCookieName, std::string(kUser) + "|" + std::to_string(Now()) + "|" +
                                      std::to_string(generation) + "|" + NewNonce());
}

std::string BackOfficeLogin::Admit(const std::string& address, unsigned* failures) {
  const auto now = SteadyClock::now();
  std::lock_guard lock(mutex_);
  // When the table is full, entries not under check whose retry time lies more than delays_.max in
  // the past are dropped first. If the table is still full, every entry not under check is
  // forgotten.
  if (failures_.size() >= kMaxTrackedAddresses) {
    std::erase_if(failures_, [now, this](const auto& entry) {
      return !entry.second.checking && now - entry.second.retryAt > delays_.max;
    });
    if (failures_.size() >= kMaxTrackedAddresses) {
      host::Log(host::LogLevel::kWarning, "forgot the login failures of " + std::to_string(failures_.size()) +
                                              " addresses");
      std::erase_if(failures_, [](const auto& entry) { return !entry.second.checking; });
    }
  }
  auto& entry = failures_[address];
  // Only one check per address may run at a time.
  if (entry.checking) return "a check from there is under way";
  // Before retryAt, the refusal text reports the failure count, and checking stays unset.
  if (now < entry.retryAt) return "too soon after " + std::to_string(entry.count) + " failures";
  entry.checking = true;
  if (failures) *failures = entry.count;
  return {};
}

// Returns nullopt when the address is refused. Otherwise the address is marked checking and its
// earlier failure count is returned.
std::optional<unsigned> BackOfficeLogin::Reserve(const std::string& remoteAddress) {
  unsigned failures = 0;
  if (!Admit(remoteAddress, &failures).empty()) return std::nullopt;
  return failures;
}

// Clears the checking flag without counting a failure or a success.
void BackOfficeLogin::Unreserve(const std::string& remoteAddress) { Record(remoteAddress, std::nullopt); }

void BackOfficeLogin::Record(const std::string& address, std::optional<bool> success) {
  std::lock_guard lock(mutex_);
  auto& entry = failures_[address];
  entry.checking = false;
  // With no outcome, only the flag is cleared. A success forgets the address completely.
  if (!success) return;
  if (*success) {
    failures_.erase(address);
    return;
  }
  ++entry.count;
  // The delay is first × 2^(count−1), with the shift capped at 30 and the result capped at
  // delays_.max. With first=1s and max=60s, failures 1, 2 and 3 wait 1s, 2s and 4s, and the 7th
  // failure waits 60s instead of 64s.
  const auto doubled = delays_.first * (1ll << std::min(entry.count - 1, 30u));
  entry.retryAt = SteadyClock::now() + std::min<std::chrono::milliseconds>(doubled, delays_.max);
  host::Log(host::LogLevel::kWarning, "back-office login failed from " + address + " (" +
                                          std::to_string(entry.count) + " in a row)");
}

bool BackOfficeLogin::PasswordMatches(const std::string& password) {
  std::string hash;
  {
    std::lock_guard lock(mutex_);
    // The hash is copied under the lock, so the slow verify runs unlocked against one consistent
    // hash.
    hash = passwordHash_;
  }
  // While no hash is set, no password matches.
  if (hash.empty()) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0;
}

void BackOfficeLogin::SetPasswordHash(std::string passwordHash) {
  {
    std::lock_guard lock(mutex_);
    passwordHash_ = std::move(passwordHash);
  }
  // A new password ends every existing login by raising kUser's generation.
  NextLoginGeneration(*database_(), kUser);
}

std::string BackOfficeLogin::HashPassword(const std::string& password) {
  if (sodium_init() < 0) throw Error("libsodium failed to start");
  char hash[crypto_pwhash_STRBYTES];
  // The hash uses libsodium's interactive limits. Its failure is reported as running out of
  // memory.
  if (crypto_pwhash_str(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw Error("out of memory while hashing the administrator password");
  }
  return hash;
}

bool BackOfficeLogin::CheckPassword(const std::string& password, const std::string& remoteAddress,
                                    bool reserved) {
  // An unreserved check is admitted here. A refusal returns false without counting a failure.
  if (std::string refusal = reserved ? std::string() : Admit(remoteAddress); !refusal.empty()) {
    host::Log(host::LogLevel::kWarning, "password check from " + remoteAddress + " refused unchecked: " + refusal);
    return false;
  }
  // The check waits up to kCheckWait for a slot. On timeout, the address's flag is cleared without
  // counting a failure.
  if (!checks_.try_acquire_for(kCheckWait)) {
    Record(remoteAddress, std::nullopt);
    host::Log(host::LogLevel::kWarning, "password check from " + remoteAddress + " refused: checks busy");
    return false;
  }
  const bool success = PasswordMatches(password);
  // The slot is released before Record, which takes the mutex.
  checks_.release();
  Record(remoteAddress, success);
  return success;
}

void BackOfficeLogin::LoginPage(host::Request& request, host::Response& response, const std::string& remoteAddress,
                                bool reserved) {
  const std::string from = MessagePages::RestoreAmpersands(request.Item("FromUrl"));
  const std::string password = request.Form("password");
  // A reserved request without a password gives its reservation back, so the address is not left
  // marked as checking.
  if (password.empty() && reserved) Unreserve(remoteAddress);
  std::string notice;
  if (!password.empty()) {
    if (CheckPassword(password, remoteAddress, reserved)) {
      host::Log(host::LogLevel::kInfo, "back-office login from " + remoteAddress);
      Issue(response);
      // A successful login returns to FromUrl, made site-relative, or to the manager index when
      // none was given.
      response.Redirect(from.empty() ? "/manager/index.asp" : Common_Class::SiteRelativeAddress(from));
      return;
    }
    notice = "<p style=\"color:#c00\">密码有误</p>";
  }
  // The escaped FromUrl is carried in a hidden field, so it survives a failed attempt.
  MessagePages::Page(response, "后台登录",
                     "<h3>后台登录</h3>" + notice + "<form method=\"post\" action=\"" + kLoginPath + "\">" +
                         "<input type=\"hidden\" name=\"FromUrl\" value=\"" + Escape(from) + "\">" +
                         "<label>密码:<input type=\"password\" name=\"password\" autofocus></label> " +
                         "<input type=\"submit\" value=\"登录\"></form>");
}

}  // namespace zefra::server
