// Password checks under a login flood: other pages go on being served.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/back_office/back_office_login.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"

namespace zefra {
namespace {

using testing::HttpPost;
using testing::RawClient;
using testing::ServedSite;

// Builds a raw HTTP/1.1 form post to the login page by hand so each flood thread can send it
// through RawClient from its own address; Content-Length counts the body's bytes, e.g.
// "password=wrong-3" gives 16.
std::string LoginPost(const std::string& password) {
  const std::string body = "password=" + password;
  return "POST /manager/default.asp HTTP/1.1\r\nHost: site\r\nConnection: close\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(ServedSite, VisitorsAreServedAndTheOwnerGetsInWhileSixtyAddressesFloodTheLogin) {
  // The hash a real site has: each check takes 64 MB and a core for a while.
  const std::string hash = server::BackOfficeLogin::HashPassword("right-password");
  // Restart puts the real hash into the site's configuration, so every wrong password in the flood
  // costs a full check.
  Restart([&hash](host::SiteConfig& config) { config.adminPasswordHash = hash; });
  std::atomic<bool> flooding{true};
  std::atomic<int> checked{0}, busy{0}, other{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 60; ++i) {
    flood.emplace_back([&, i] {
      const std::string from = "127.0.1." + std::to_string(10 + i);
      while (flooding) {
        RawClient client(port, from.c_str());
        client.send(LoginPost("wrong-" + std::to_string(i)));
        const std::string answer = client.readAll(60);
        // Every answer lands in exactly one counter: a 200 means the password was checked and
        // refused on a page, a 503 carrying Retry-After: 10 means the server declined because it
        // was busy, and anything else goes to other, which must stay zero.
        if (answer.rfind("HTTP/1.1 200", 0) == 0) {
          ++checked;
        } else if (answer.rfind("HTTP/1.1 503", 0) == 0 && answer.find("Retry-After: 10\r\n") != std::string::npos) {
          ++busy;
        } else {
          ++other;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  // Half a second lets the flood fill the server before the visitors arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int visit = 0; visit < 10; ++visit) {
    RawClient visitor(port);
    visitor.send("GET / HTTP/1.1\r\nHost: site\r\nConnection: close\r\n\r\n");
    const std::string answer = visitor.readAll(2.0);
    // closed() is true only when the whole answer arrived and the connection ended within the 2 s
    // that readAll waited.
    EXPECT_TRUE(visitor.closed()) << "visit " << visit << " not answered within 2 s";
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "visit " << visit << ": " << answer.substr(0, 40);
  }
  // Refused while the queue is full, the owner tries again and gets in.
  std::string cookie;
  // Up to 100 tries, 100 ms apart; a try that brings no Manager cookie must be a 503, so being
  // refused as busy is the only failure allowed.
  for (int attempt = 0; attempt < 100 && cookie.empty(); ++attempt) {
    const auto answer = HttpPost(port, "/manager/default.asp", "password=right-password");
    for (const auto& line : answer.all("set-cookie")) {
      if (line.rfind("Manager=", 0) == 0) cookie = line;
    }
    if (cookie.empty()) {
      ASSERT_EQ(answer.status, 503) << attempt;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // The threads are stopped and joined before the counters are read, so no thread is still
  // counting.
  flooding = false;
  for (auto& thread : flood) thread.join();
  EXPECT_FALSE(cookie.empty());
  // A count above zero shows that some flood requests reached a real hash check rather than all
  // being refused.
  EXPECT_GT(checked.load(), 0);
  EXPECT_EQ(other.load(), 0) << checked << " checked, " << busy << " refused busy";
}

}  // namespace
}  // namespace zefra
