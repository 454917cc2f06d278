/*
 * Runs the back-office login. LoginPage passes a posted password to CheckPassword, which asks
 * Admit whether the address may try, waits for one of two check slots, verifies the password
 * against the Argon2id hash, and reports the outcome to Record. Record clears the address on
 * success or lengthens its wait on failure. A successful login sets a cookie holding user, issue
 * time and nonce, which User and Logout read back through Parse. One mutex guards the hash, the
 * failure table and the ended nonces, while the semaphore limits how many slow checks run at once
 * outside that lock.
 */
#include "server/back_office_login.h"

#include <sodium.h>

#include <algorithm>

#include "common/common_class.h"
#include "host/cookie_signer.h"
#include "host/core/error.h"
#include "host/log.h"
#include "server/message_pages.h"

namespace zefra::server {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Addresses remembered for their failures; past this, the oldest news is forgotten.
constexpr std::size_t kMaxTrackedAddresses = 10000;
// How long a password check may wait for one of the two places.
constexpr auto kCheckWait = std::chrono::seconds(10);
// Clocks of visitors may run a little ahead.
constexpr long long kClockSkewSeconds = 60;

// Wall-clock seconds, written into the cookie as its issue time, so they stay comparable with
// values issued by earlier runs, unlike the steady clock used for retry waits.
long long Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Must give the 32 lower-case hex characters Parse demands of a nonce, or every cookie issued here
// would be refused.
std::string NewNonce() { return host::RandomHex(16); }

// Only lower-case digits pass. An empty view also passes, so callers check the length themselves.
bool IsHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string Escape(std::string_view text) { return host::Server::HTMLEncode(text); }

}  // namespace

BackOfficeLogin::BackOfficeLogin(std::string passwordHash, std::chrono::seconds lifetime)
    : BackOfficeLogin(std::move(passwordHash), lifetime, Delays{}) {}

BackOfficeLogin::BackOfficeLogin(std::string passwordHash, std::chrono::seconds lifetime, Delays delays)
    : passwordHash_(std::move(passwordHash)), lifetime_(lifetime), delays_(delays) {
  if (sodium_init() < 0) throw Error("libsodium failed to start");
}

// Splits at the last two '|', so a user part containing '|' still parses: "admin|1700000000|" plus
// 32 hex digits gives user "admin" and issued 1700000000.
std::optional<BackOfficeLogin::Login> BackOfficeLogin::Parse(std::string_view value) {
  const std::size_t last = value.rfind('|');
  // A '|' at position 0 is refused here, before the search below starts from last - 1.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const std::size_t middle = value.rfind('|', last - 1);
  if (middle == std::string_view::npos) return std::nullopt;
  Login login{std::string(value.substr(0, middle)), 0, std::string(value.substr(last + 1))};
  const std::string_view issued = value.substr(middle + 1, last - middle - 1);
  // At most 12 digits, so std::stoll below cannot overflow or throw.
  if (login.user.empty() || login.nonce.size() != 32 || !IsHex(login.nonce) || issued.empty() || issued.size() > 12 ||
      issued.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  login.issued = std::stoll(std::string(issued));
  return login;
}

std::optional<std::string> BackOfficeLogin::User(std::string_view value) {
  auto login = Parse(value);
  if (!login) return std::nullopt;
  const long long now = Now();
  // The cheap time checks come first: issue times more than a minute ahead are refused, as are
  // values older than the lifetime. Only then is the lock taken for the ended_ lookup.
  if (login->issued > now + kClockSkewSeconds || now - login->issued > lifetime_.count()) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (ended_.count(login->nonce)) return std::nullopt;
  return login->user;
}

void BackOfficeLogin::Logout(std::string_view value, host::Response& response) {
  // Only a login that is still live is remembered as ended. A malformed or expired value just has
  // its cookie cleared.
  if (auto login = Parse(value); login && User(value)) {
    const long long now = Now();
    std::lock_guard lock(mutex_);
    // Pruned where entries are added. A nonce past its expiry is refused by User's age check
    // anyway, so forgetting it is harmless.
    std::erase_if(ended_, [now](const auto& entry) { return entry.second < now; });
    // Expires at the same moment User stops accepting the login.
    ended_[login->nonce] = login->issued + lifetime_.count();
    host::Log(host::LogLevel::kInfo, "back-office logout of " + login->user);
  }
  response.SetCookie(kCookieName, "");
  response.Redirect(kLoginPath);
}

std::string BackOfficeLogin::Admit(const std::string& address) {
  const auto now = SteadyClock::now();
  std::lock_guard lock(mutex_);
  // When the table is full, addresses idle for longer than the maximum delay past their retry time
  // are forgotten first. If that is not enough, every address without a check in flight is
  // forgotten, losing its slow-down.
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
  // Allows one check at a time per address, so parallel guesses from one place cannot slip past
  // the growing wait.
  if (entry.checking) return "a check from there is under way";
  if (now < entry.retryAt) return "too soon after " + std::to_string(entry.count) + " failures";
  // Set under the lock. Record must follow, or the address stays blocked.
  entry.checking = true;
  return {};
}

void BackOfficeLogin::Record(const std::string& address, std::optional<bool> success) {
  std::lock_guard lock(mutex_);
  auto& entry = failures_[address];
  entry.checking = false;
  // No verdict (the check slots were busy): the in-flight mark is lifted, but no failure is
  // counted.
  if (!success) return;
  if (*success) {
    failures_.erase(address);
    return;
  }
  ++entry.count;
  // The wait doubles with each failure. With first = 1 s, failures 1, 2 and 3 wait 1, 2 and 4 s,
  // and failure 7 would wait 64 s but is capped at the default max of 60 s. The shift is limited
  // to 30 so it cannot overflow.
  const auto doubled = delays_.first * (1ll << std::min(entry.count - 1, 30u));
  entry.retryAt = SteadyClock::now() + std::min<std::chrono::milliseconds>(doubled, delays_.max);
  host::Log(host::LogLevel::kWarning, "back-office login failed from " + address + " (" +
                                          std::to_string(entry.count) + " in a row)");
}

// The hash is copied under the lock so the slow verify runs unlocked, and SetPasswordHash may
// replace the hash meanwhile.
bool BackOfficeLogin::PasswordMatches(const std::string& password) {
  std::string hash;
  {
    std::lock_guard lock(mutex_);
    hash = passwordHash_;
  }
  // An empty hash means no password is set, so every attempt fails.
  if (hash.empty()) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0;
}

void BackOfficeLogin::SetPasswordHash(std::string passwordHash) {
  std::lock_guard lock(mutex_);
  passwordHash_ = std::move(passwordHash);
}

std::string BackOfficeLogin::HashPassword(const std::string& password) {
  // Static and callable without an instance, so it starts libsodium itself.
  if (sodium_init() < 0) throw Error("libsodium failed to start");
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw Error("out of memory while hashing the administrator password");
  }
  return hash;
}

bool BackOfficeLogin::CheckPassword(const std::string& password, const std::string& remoteAddress) {
  if (std::string refusal = Admit(remoteAddress); !refusal.empty()) {
    host::Log(host::LogLevel::kWarning, "password check from " + remoteAddress + " refused unchecked: " + refusal);
    return false;
  }
  // A timeout records no outcome: it counts as no failure, and it does not leave the address
  // marked as checking.
  if (!checks_.try_acquire_for(kCheckWait)) {
    Record(remoteAddress, std::nullopt);
    host::Log(host::LogLevel::kWarning, "password check from " + remoteAddress + " refused: checks busy");
    return false;
  }
  const bool success = PasswordMatches(password);
  checks_.release();
  Record(remoteAddress, success);
  return success;
}

void BackOfficeLogin::LoginPage(host::Request& request, host::Response& response, const std::string& remoteAddress) {
  // The page the visitor was heading for. It is echoed escaped into the form and, after a login,
  // made site-relative for the redirect.
  const std::string from = MessagePages::RestoreAmpersands(request.Item("FromUrl"));
  const std::string password = request.Form("password");
  std::string notice;
  // An empty password only shows the page and is not counted as an attempt.
  if (!password.empty()) {
    if (CheckPassword(password, remoteAddress)) {
      host::Log(host::LogLevel::kInfo, "back-office login from " + remoteAddress);
      // The same user|issued|nonce form that Parse reads.
      response.SetCookie(kCookieName, std::string(kUser) + "|" + std::to_string(Now()) + "|" + NewNonce());
      response.Redirect(from.empty() ? "/manager/index.asp" : Common_Class::SiteRelativeAddress(from));
      return;
    }
    // Every refusal, whether a wrong password, a throttled address or busy checks, shows this same
    // notice.
    notice = "<p style=\"color:#c00\">密码有误</p>";
  }
  MessagePages::Page(response, "后台登录",
                     "<h3>后台登录</h3>" + notice + "<form method=\"post\" action=\"" + kLoginPath + "\">" +
                         "<input type=\"hidden\" name=\"FromUrl\" value=\"" + Escape(from) + "\">" +
                         "密码:<input type=\"password\" name=\"password\" autofocus> " +
                         "<input type=\"submit\" value=\"登录\"></form>");
}

}  // namespace zefra::server
