// The back-office login and the cookies the server sets, without sockets.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "host/cookie_signer.h"
#include "server/back_office/back_office_login.h"
#include "server/http/cookie_header.h"
#include "tests/support/test_host.h"

using namespace zefra;
using server::BackOfficeLogin;

namespace {

// sodium_init returns 0, or 1 when it has already run, hence the check for at least 0. The buffer
// receives the NUL-terminated hash string, and the limits the tests pass keep each hash and check
// quick.
std::string Hash(const char* password, unsigned long long ops, std::size_t memory) {
  char hash[crypto_pwhash_STRBYTES];
  EXPECT_GE(sodium_init(), 0);
  EXPECT_EQ(crypto_pwhash_str(hash, password, std::strlen(password), ops, memory), 0);
  return hash;
}

// One attempt at the login page; the cookie value it issued, or empty.
std::string Attempt(BackOfficeLogin& login, const std::string& password, const std::string& address) {
  host::Request request;
  host::Response response;
  request.addForm("password", password);
  login.LoginPage(request, response, address);
  // The login cookie is named "Manager". A response without it means the attempt was refused, and
  // that is reported as an empty string.
  auto it = response.cookies().find("Manager");
  return it == response.cookies().end() ? std::string() : it->second.value;
}

// The site database whose login generations a test's logins keep.
struct Site {
  zefra::testing::TempSite site;
  BackOfficeLogin::Database database() const {
    // The value site.connection() gave is captured once, so every call of the returned callable
    // hands back that same value.
    return [connection = site.connection()] { return connection; };
  }
};

// Reads peak resident memory in KiB from the Linux VmHWM line. stol skips the spaces after the
// 6-character prefix and stops at " kB". The result is -1 when the line is absent. The peak never
// falls, so a later read minus an earlier one is the growth in between.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

TEST(BackOfficeLogin, FailuresDoubleTheWaitOfTheirAddressOnly) {
  using std::chrono::milliseconds;
  const Site site;
  // The first wait is 300 ms and the cap is 600 ms. Attempts refused as too soon do not double the
  // wait: the correct password refused right after the first failure still leaves the next failure
  // at 600 ms, not 1,200.
  BackOfficeLogin login(Hash("pw", crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), std::chrono::hours(8),
                        site.database(), {milliseconds(300), milliseconds(600)});
  EXPECT_EQ(Attempt(login, "wrong", "10.0.0.1"), "");  // waits 300 ms
  EXPECT_EQ(Attempt(login, "pw", "10.0.0.1"), "");     // too soon
  EXPECT_NE(Attempt(login, "pw", "10.0.0.2"), "");     // another address is not held back
  std::this_thread::sleep_for(milliseconds(350));
  EXPECT_EQ(Attempt(login, "wrong", "10.0.0.1"), "");  // waits 600 ms
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(Attempt(login, "pw", "10.0.0.1"), "");
  std::this_thread::sleep_for(milliseconds(350));
  EXPECT_EQ(Attempt(login, "wrong", "10.0.0.1"), "");  // would wait 1,200 ms; the cap makes it 600
  std::this_thread::sleep_for(milliseconds(700));
  const std::string value = Attempt(login, "pw", "10.0.0.1");
  ASSERT_NE(value, "");
  EXPECT_EQ(login.User(value), "admin");
  EXPECT_NE(Attempt(login, "pw", "10.0.0.1"), "");  // success forgets the failures
}

TEST(BackOfficeLogin, AtMostTwoPasswordChecksRunAtOnce) {
  // Each check of this hash takes 64 MB: eight at once would take half a gigabyte.
  const Site site;
  // Each attempt uses its own address, so no address's wait refuses an attempt before its password
  // check runs.
  BackOfficeLogin login(Hash("pw", crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_INTERACTIVE),
                        std::chrono::hours(8), site.database());
  const long before = PeakResidentKiB();
  std::vector<std::future<std::string>> attempts;
  for (int i = 0; i < 8; ++i) {
    attempts.push_back(std::async(std::launch::async, [&login, i] {
      return Attempt(login, "wrong", "10.0.1." + std::to_string(i));
    }));
  }
  for (auto& a : attempts) EXPECT_EQ(a.get(), "");
  const long grown = PeakResidentKiB() - before;
  // Two checks at 65,536 KiB each fit under the bound of 229,376 KiB (3 × 65536 + 32768). Eight
  // checks at once would add about 524,288 KiB.
  EXPECT_LT(grown, 3 * 65536 + 32768) << grown << " KiB";
}

TEST(BackOfficeLogin, TheLoginLastsItsLifetimeUntilItsGenerationEnds) {
  const Site site;
  BackOfficeLogin login(Hash("pw", crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), std::chrono::seconds(100),
                        site.database());
  const std::string a = Attempt(login, "pw", "10.0.0.1");
  const std::string b = Attempt(login, "pw", "10.0.0.1");
  ASSERT_NE(a, "");
  EXPECT_NE(a, b);
  // A value is user|issued|generation|nonce, which gives three bars. Two logins differ because
  // their nonces differ.
  EXPECT_EQ(std::count(a.begin(), a.end(), '|'), 3);
  const long long now = std::time(nullptr);
  const std::string nonce = "0123456789abcdef0123456789abcdef";
  const auto value = [&nonce](long long issued, const std::string& generation) {
    return "admin|" + std::to_string(issued) + "|" + generation + "|" + nonce;
  };
  // With a 100 s lifetime, a value issued 99 s ago holds and one issued 101 s ago has expired.
  // User takes the bare value, without any signature.
  EXPECT_EQ(login.User(value(now - 99, "0")), "admin");
  EXPECT_EQ(login.User(value(now - 101, "0")), std::nullopt);
  // Generation 1 is not yet current and "x" is no number. A 31-character nonce, a non-numeric
  // issue time and an empty user are each refused too.
  EXPECT_EQ(login.User(value(now, "1")), std::nullopt);
  EXPECT_EQ(login.User(value(now, "x")), std::nullopt);
  EXPECT_EQ(login.User("admin|" + std::to_string(now) + "|0|" + nonce.substr(1)), std::nullopt);
  EXPECT_EQ(login.User("admin|x" + std::to_string(now) + "|0|" + nonce), std::nullopt);
  EXPECT_EQ(login.User("|" + std::to_string(now) + "|0|" + nonce), std::nullopt);
  host::Response response;
  // Logout ends generation 0, so every value from before it fails, a and b alike. It also empties
  // the cookie and redirects to the login page.
  login.Logout(a, response);
  EXPECT_EQ(login.User(a), std::nullopt);
  EXPECT_EQ(login.User(b), std::nullopt);
  EXPECT_EQ(response.cookies().at("Manager").value, "");
  EXPECT_EQ(*response.redirect(), "/manager/default.asp");
  const std::string c = Attempt(login, "pw", "10.0.0.1");
  EXPECT_EQ(login.User(c), "admin");
  // After the logout, generation 1 is current, so a value naming it now passes.
  EXPECT_EQ(login.User(value(now, "1")), "admin");

  // A new password also ends the generation, and LoginGeneration records 2.
  login.SetPasswordHash(Hash("new", crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN));
  EXPECT_EQ(login.User(c), std::nullopt);
  EXPECT_EQ(site.site.connection()->QueryValue("SELECT Generation FROM LoginGeneration")->toInteger(), 2);
}

TEST(CookieSigning, SignaturesMustBeWholeAndValuesMayHoldBars) {
  host::CookieSigner signer(zefra::testing::TestHost::kSecretHex);
  // Verify splits at the last bar, so the value itself may hold bars. The name is signed too:
  // "Authoritys" fails while "manager" passes, so names are matched without regard to case.
  const std::string wire = signer.Sign("Manager", "admin|1700000000|nonce");
  EXPECT_EQ(signer.Verify("Manager", wire), "admin|1700000000|nonce");
  EXPECT_EQ(signer.Verify("manager", wire), "admin|1700000000|nonce");
  EXPECT_EQ(signer.Verify("Authoritys", wire), std::nullopt);
  const std::string value = wire.substr(0, wire.rfind('|') + 1);
  const std::string mac = wire.substr(wire.rfind('|') + 1);
  // A missing mac, a mac shortened by one, a mac cut to 8 characters, a lengthened mac, no bar at
  // all and an empty string are all refused.
  for (const std::string& forged : {value, value + mac.substr(0, mac.size() - 1), value + mac.substr(0, 8),
                                    value + mac + "0", std::string("admin"), std::string("admin|"), std::string()}) {
    EXPECT_EQ(signer.Verify("Manager", forged), std::nullopt) << forged;
  }
  host::Request request;
  // Values that fail verification reach the request as empty cookies.
  signer.Accept(request, "Manager", value);
  signer.Accept(request, "Authoritys", "12=YES|");
  EXPECT_EQ(request.Cookie("Manager"), "");
  EXPECT_EQ(request.Cookie("Authoritys"), "");
}

TEST(CookieHeader, LoginAndRightsCookiesAreHttpOnlyAndOthersFollowTheirOwnSettings) {
  host::CookieSigner signer(zefra::testing::TestHost::kSecretHex);
  const auto lifetime = std::chrono::hours(8);
  auto header = [&](const std::string& name, host::ResponseCookie cookie) {
    return server::SetCookieHeader(name, cookie, signer, lifetime);
  };
  // Sign returns the value, a bar and the mac. "admin|1|n|" is 10 characters, so what follows it
  // is the mac alone.
  const std::string signature = signer.Sign("Manager", "admin|1|n").substr(10);
  // Every bar, including the one before the mac, is percent-encoded as %7C. Max-Age is 8 h × 3600
  // = 28800.
  EXPECT_EQ(header("Manager", {"admin|1|n"}),
            "Manager=admin%7C1%7Cn%7C" + signature + "; Path=/; Max-Age=28800; HttpOnly; SameSite=Lax");
  // An empty login value deletes the cookie with Max-Age=0.
  EXPECT_EQ(header("Manager", {""}), "Manager=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  const std::string rights = header("Authoritys", {"12=YES"});
  EXPECT_EQ(rights.substr(rights.find(';')), "; Path=/; HttpOnly; SameSite=Lax");
  const std::string plain = header("Theme", {"blue"});
  EXPECT_EQ(plain.substr(plain.find(';')), "; Path=/; SameSite=Lax");
  const std::string own = header("Theme", {"blue", "/main/", true});
  EXPECT_EQ(own.substr(own.find(';')), "; Path=/main/; HttpOnly; SameSite=Lax");
  // A path that holds ';' is dropped in favour of Path=/, so no attribute can be slipped in.
  const std::string injected = header("Theme", {"blue", "/; Domain=evil.example", false});
  EXPECT_EQ(injected.substr(injected.find(';')), "; Path=/; SameSite=Lax");
}
