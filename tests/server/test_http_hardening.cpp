// The HTTP layer against hostile clients, over real sockets: slow and many
// connections, ambiguous framing, odd methods and paths, huge forms.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/text.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"

using namespace zefra;
using zefra::testing::HttpGet;
using zefra::testing::HttpPost;
using zefra::testing::RawClient;
using zefra::testing::ServedSite;
using Clock = std::chrono::steady_clock;

namespace {

// Measured on the steady clock, so a change to the system clock during a test cannot stretch or
// shrink the timings the tests check.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Status lines of every answer in `raw`.
std::vector<std::string> StatusLines(const std::string& raw) {
  std::vector<std::string> lines;
  // Each search restarts one byte past the last match, so back-to-back answers on one connection
  // each give a line; a status line with no CRLF after it runs to the end of `raw`, because substr
  // clamps its length.
  for (std::size_t at = raw.find("HTTP/1."); at != std::string::npos; at = raw.find("HTTP/1.", at + 1)) {
    lines.push_back(raw.substr(at, raw.find("\r\n", at) - at));
  }
  return lines;
}

}  // namespace

// Over a thousand unfinished heads from one address must neither delay a visitor from another
// address nor all stay open.
TEST_F(ServedSite, SlowConnectionsFromOneAddressLeaveRoomForOthers) {
  constexpr int kSlow = 1100;
  // 1,100 client sockets plus room for the rest of the process must fit under the descriptor
  // limit.
  zefra::testing::RaiseOpenFileLimit(kSlow + 512);
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawClient>(port, "127.0.0.2"));
    ASSERT_TRUE(slow.back()->connected()) << i;
    // No blank line ends the head, so every one of these requests stays unfinished.
    slow.back()->send("GET / HTTP/1.1\r\nHost: x\r\n");
  }
  // A second line makes every connection show traffic, so only a limit that does not reset on
  // arrival can close them.
  for (auto& c : slow) c->send("X-Slow: 1\r\n");
  const auto start = Clock::now();
  auto answer = HttpGet(port, "/2/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_LT(SecondsSince(start), 1.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int open = 0;
  for (auto& c : slow) open += c->closedByServer() ? 0 : 1;
  // At most 32 may remain and at least one must, so the address is held to a cap rather than shut
  // out entirely.
  EXPECT_LE(open, 32);
  EXPECT_GT(open, 0);
}

// More slow connections than the table holds, from 40 addresses (each within its
// own cap), reconnecting whenever they are closed: the oldest make room for each
// visitor, who is answered at once throughout.
TEST_F(ServedSite, SlowHeadsAndBodiesFromManyAddressesKeepNoVisitorWaiting) {
  constexpr int kAddresses = 40;
  constexpr int kSlow = 200;
  // 200 slow connections against a table of 160; spread over 40 addresses that is 5 per address.
  Restart([](host::SiteConfig& config) { config.server.maxConnections = 160; });
  zefra::testing::RaiseOpenFileLimit(kSlow + 512);
  const struct {
    const char* name;
    std::string start;
    std::string trickle;
  } attacks[] = {
      {"slow heads", "GET / HTTP/1.1\r\nHost: x\r\n", "X-Slow: 1\r\n"},
      {"slow bodies",
       "POST /Err.asp HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 100000\r\n\r\n",
       "a"},
  };
  for (const auto& attack : attacks) {
    std::vector<std::unique_ptr<RawClient>> slow(kSlow);
    auto connect = [&](std::size_t i) {
      const std::string from = "127.0.0." + std::to_string(2 + i % kAddresses);
      slow[i] = std::make_unique<RawClient>(port, from.c_str());
      slow[i]->send(attack.start);
    };
    for (std::size_t i = 0; i < slow.size(); ++i) connect(i);
    const auto start = Clock::now();
    int visits = 0;
    while (SecondsSince(start) < 4) {
      for (std::size_t i = 0; i < slow.size(); ++i) {
        // Reconnecting whatever the server closed or refused keeps the table over-full for the
        // whole four seconds.
        if (slow[i]->closedByServer() || !slow[i]->send(attack.trickle)) connect(i);
      }
      const auto asked = Clock::now();
      EXPECT_EQ(HttpGet(port, "/").status, 200) << attack.name << ", visit " << visits;
      EXPECT_LT(SecondsSince(asked), 1.0) << attack.name << ", visit " << visits;
      ++visits;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // With a 100 ms pause, four seconds allow about forty visits; more than ten shows the visits
    // did not stall.
    EXPECT_GT(visits, 10) << attack.name;
  }
}

TEST_F(ServedSite, RequestHeadMustArriveInTimeHoweverSteadilyItTrickles) {
  Restart([](host::SiteConfig& config) { config.server.requestHeadSeconds = 1; });
  RawClient trickle(port);
  ASSERT_TRUE(trickle.send("GET /2/ HTTP/1.1\r\nHost: x\r\n"));
  const auto start = Clock::now();
  // The five-second bound only stops the loop if the server never closes; the checks below expect
  // a close long before that.
  while (!trickle.closedByServer() && SecondsSince(start) < 5) {
    trickle.send("X-Line: 1\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(trickle.closed());
  // A line every 100 ms never lets the head finish, and the close must still come near the
  // one-second limit, not after it.
  EXPECT_GT(SecondsSince(start), 0.8);
  EXPECT_LT(SecondsSince(start), 2.5);

  // A request in time is answered, and the kept-alive connection then gets the same time for the next head.
  RawClient prompt(port);
  ASSERT_TRUE(prompt.send("GET /2/ HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string first = prompt.readAll(3);
  EXPECT_EQ(StatusLines(first), (std::vector<std::string>{"HTTP/1.1 200 OK"}));
  // No second request follows, so the connection stays open only until the head clock for the next
  // request runs out.
  EXPECT_TRUE(prompt.closed());
}

TEST_F(ServedSite, TheBodyTimeAndRateComeFromTheSettings) {
  Restart([](host::SiteConfig& config) {
    config.server.requestBodySeconds = 1;
    config.server.requestBodyMinRate = 100;
  });
  RawClient trickle(port);
  // The declared 1,000 bytes could never arrive at the trickle rate below.
  ASSERT_TRUE(trickle.send("POST /Err.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"));
  const auto start = Clock::now();
  while (!trickle.closedByServer() && SecondsSince(start) < 5) {
    // One byte per 100 ms is about 10 bytes a second, a tenth of the 100 the settings demand.
    trickle.send("a");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(trickle.closed());
  EXPECT_LT(SecondsSince(start), 2.5);
}

TEST_F(ServedSite, AmbiguousFramingAndOtherMethodsAreRefusedAndTheConnectionClosed) {
  // Sent right after each refused request; if it were read as a request, its 200 line would fail
  // the check that every status line matches the refusal.
  const std::string next = "GET /2/ HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    std::string request;
    std::string status;
  } cases[] = {
      {"POST /Err.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 40\r\n\r\nhello" + next,
       "HTTP/1.1 400 Bad Request"},
      {"POST /Err.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 5, 40\r\n\r\nhello" + next, "HTTP/1.1 400 Bad Request"},
      {"POST /Err.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next,
       "HTTP/1.1 400 Bad Request"},
      {"POST /Err.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + next,
       "HTTP/1.1 400 Bad Request"},
      {"POST /Err.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n" + next,
       "HTTP/1.1 400 Bad Request"},
      {"POST /Err.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding\t: chunked\r\n\r\n0\r\n\r\n" + next,
       "HTTP/1.1 400 Bad Request"},
      {"PUT /2/ HTTP/1.1\r\nHost: x\r\n\r\n" + next, "HTTP/1.1 405 Method Not Allowed"},
      {"DELETE /2/ HTTP/1.1\r\nHost: x\r\n\r\n" + next, "HTTP/1.1 405 Method Not Allowed"},
      {"OPTIONS /2/ HTTP/1.1\r\nHost: x\r\n\r\n" + next, "HTTP/1.1 405 Method Not Allowed"},
      {"TRACE /2/ HTTP/1.1\r\nHost: x\r\n\r\n" + next, "HTTP/1.1 405 Method Not Allowed"},
  };
  // The cases cover two different lengths, a comma list of lengths, a length with chunked framing
  // in either order, and whitespace before the colon of a framing header.
  for (const auto& c : cases) {
    RawClient client(port);
    ASSERT_TRUE(client.send(c.request));
    const std::string raw = client.readAll(3);
    // Nothing after the refusal is read as a request (the library repeats its own refusal's head).
    const auto lines = StatusLines(raw);
    EXPECT_FALSE(lines.empty()) << c.request;
    for (const auto& line : lines) EXPECT_EQ(line, c.status) << c.request;
    EXPECT_TRUE(client.closed()) << c.request;
    if (c.status.find("405") != std::string::npos) {
      // Every 405 must name the methods the server does take.
      EXPECT_NE(raw.find("\r\nAllow: GET, HEAD, POST\r\n"), std::string::npos) << raw;
    }
  }
  // The same length twice is one length; a kept-alive connection serves the next request.
  RawClient same(port);
  // Two equal lengths of 6 match the six bytes of "info=z", so the body ends exactly where `next`
  // begins and both requests get 200.
  ASSERT_TRUE(same.send("POST /Err.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\nContent-Length: 6\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n\r\ninfo=z" +
                        next));
  const std::string raw = same.readAll(2);
  EXPECT_EQ(StatusLines(raw), (std::vector<std::string>{"HTTP/1.1 200 OK", "HTTP/1.1 200 OK"}));
  EXPECT_EQ(HttpGet(port, "/2/").status, 200);
}

// The limit is on the count of arguments, not the length of the query: 249 copies of "a=1" make
// 995 characters and pass, while 251 bare "a" make only 501 and are refused.
TEST_F(ServedSite, ManyQueryArgumentsAreAnsweredOrRefusedAtOnce) {
  const struct {
    int arguments;
    const char* argument;
    int status;
  } cases[] = {{100, "a=1", 200}, {249, "a=1", 200}, {250, "a", 200}, {251, "a", 414}, {5000, "a=1", 414},
               {30000, "a", 414}};
  for (const auto& c : cases) {
    std::string query = c.argument;
    // Starting from one argument and prefixing "&" to each further one keeps the count exact.
    for (int i = 1; i < c.arguments; ++i) query.append("&").append(c.argument);
    RawClient client(port);
    ASSERT_TRUE(client.send("GET /2/?" + query + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const auto lines = StatusLines(client.readAll(3.0));
    ASSERT_EQ(lines.size(), 1u) << c.arguments << " x " << c.argument;
    // The code sits after the nine characters of "HTTP/1.1 ".
    EXPECT_EQ(lines[0].substr(9, 3), std::to_string(c.status)) << c.arguments << " x " << c.argument;
    // Closed soon after the answer, well before the 10 s head time, as the answer says it will be.
    EXPECT_TRUE(client.closed()) << c.arguments << " x " << c.argument;
  }
  EXPECT_EQ(HttpGet(port, "/2/").status, 200);
}

TEST_F(ServedSite, OverlongSegmentsAndControlCharactersInPaths) {
  zefra::testing::LogCapture log;
  const std::string longName(300, 'a');
  // A 300-character segment is refused whether alone or inside a page name, while 255 characters
  // reach routing and get 404.
  EXPECT_EQ(HttpGet(port, "/" + longName).status, 414);
  EXPECT_EQ(HttpGet(port, "/2/" + longName + ".asp").status, 414);
  EXPECT_EQ(HttpGet(port, "/" + std::string(255, 'a')).status, 404);
  EXPECT_EQ(HttpGet(port, "/a%0Ab").status, 400);
  // Both a percent-encoded and a raw escape byte pass through to the page; the log below must hold
  // neither raw, only the escaped form.
  EXPECT_EQ(HttpGet(port, "/2/?x=%1B[31mred&y=\x1b[0m").status, 200);
  bool escaped = false;
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    escaped = escaped || line.find("y=\\x1b[0m") != std::string::npos;
  }
  EXPECT_TRUE(escaped) << ::testing::PrintToString(log.lines());
  // The refused path is logged as it was sent, still percent-encoded.
  EXPECT_TRUE(log.contains("\"GET /a%0Ab HTTP/1.1\" 400 "));
}

TEST_F(ServedSite, OnlyAddressesThatMayRunAPageKeepTheirBody) {
  const struct {
    const char* path;
    bool reads;
  } cases[] = {{"/2/", true},           {"/2/Default.asp", true},       {"/Err.asp", true},
               {"/13.aspx", true},      {"/manager/SelectSysMod", true}, {"/nothing/here.txt", true},
               {"/main/77/css/site.css", false}, {"/MAIN/77/CSS/SITE.CSS", false}, {"/bak/site.zip", false},
               {"/database/site.db", false}};
  for (const auto& c : cases) {
    server::HttpRequest request;
    request.method = "POST";
    request.path = c.path;
    // ReadsBody is asked directly, with no request sent; the upper-case path shows the static-file
    // match ignores case.
    EXPECT_EQ(server->ReadsBody(request), c.reads) << c.path;
  }
}

TEST_F(ServedSite, HugeFormsCostLittleAndKeepTheirFirstFields) {
  // Only the first 100 fields of a form are kept.
  Restart([](host::SiteConfig& config) { config.server.maxFormFields = 100; }, 8 * 1024 * 1024);
  std::string body = "FromUrl=/first";
  body.reserve(8 * 1024 * 1024);
  while (body.size() < 8 * 1024 * 1024 - 2) body += "&a";
  zefra::testing::LogCapture log;
  const auto start = Clock::now();
  auto answer = HttpPost(port, "/manager/default.asp?q=1", body);
  EXPECT_LT(SecondsSince(start), 2.0);
  EXPECT_EQ(answer.status, 200);
  // The first field must survive the cut and show in the page.
  EXPECT_NE(answer.body.find("value=\"/first\""), std::string::npos);
  EXPECT_TRUE(log.contains("fields past 100 ignored"));
}
