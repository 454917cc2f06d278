// The head and body clocks of the HTTP server over real sockets: slow clients
// are cut, slow work of the server's own and honest slow uploads are not.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/http/http_server.h"
#include "server/http/response_stream.h"
#include "tests/server/served_site.h"

namespace zefra {
namespace {

using namespace std::chrono_literals;
using server::HttpRequest;
using server::HttpResponse;
using server::ResponseStream;
using testing::RawClient;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Status lines of every answer in `raw`.
std::vector<std::string> StatusLines(const std::string& raw) {
  std::vector<std::string> lines;
  for (std::size_t at = raw.find("HTTP/1."); at != std::string::npos; at = raw.find("HTTP/1.", at + 1)) {
    lines.push_back(raw.substr(at, raw.find("\r\n", at) - at));
  }
  return lines;
}

// `data` in chunks of 16 KB, with the last chunk.
std::string Chunked(std::string_view data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 16384) {
    const auto piece = data.substr(at, 16384);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out.append(size).append(piece).append("\r\n");
  }
  return out + "0\r\n\r\n";
}

// A server with a one-second head limit and a body limit of one second plus one per 100 bytes.
// "/slow" takes 1.5 s to answer, "/stream" sends its answer over 1.5 s, "/size" and "/unread"
// tell the length of the body they got (the body of "/unread" is not read); anything else
// answers "plain".
class DeadlineServer {
 public:
  DeadlineServer() {
    server::HttpServerOptions options;
    options.port = 0;
    options.threads = 2;
    options.requestHeadTime = 1s;
    options.requestBodyTime = 1s;
    options.requestBodyMinRate = 100;
    options.maxBodyBytes = 100 * 1000;
    options.readsBody = [](const HttpRequest& request) { return request.path != "/unread"; };
    server_ = std::make_unique<server::HttpServer>(options, [](const HttpRequest& request) {
      HttpResponse answer;
      if (request.path == "/slow") {
        std::this_thread::sleep_for(1500ms);
        answer.body = "slow done";
      } else if (request.path == "/stream") {
        answer.produce = [](ResponseStream& out) {
          out.Begin(200, {{"Content-Type", "text/plain"}});
          for (int i = 0; i < 6; ++i) {
            out.Write("piece " + std::to_string(i) + "\n");
            std::this_thread::sleep_for(250ms);
          }
          out.Write("stream done");
        };
      } else if (request.path == "/size" || request.path == "/unread") {
        answer.body = "size " + std::to_string(request.body.size());
      } else {
        answer.body = "plain";
      }
      return answer;
    });
    server_->Start();
  }
  ~DeadlineServer() { server_->Stop(); }
  int port() const { return server_->port(); }

 private:
  std::unique_ptr<server::HttpServer> server_;
};

TEST(ConnectionDeadlines, SlowPagesLongStreamsAndSteadyUploadsOutlastTheHeadLimit) {
  DeadlineServer server;
  for (const char* path : {"/slow", "/stream"}) {
    RawClient client(server.port());
    ASSERT_TRUE(client.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
    const std::string raw = client.readAll(10);
    EXPECT_EQ(StatusLines(raw), std::vector<std::string>{"HTTP/1.1 200 OK"}) << path;
    EXPECT_NE(raw.find(std::string(path + 1) + " done"), std::string::npos) << raw;
  }
  // 1,000 bytes over 2.5 s: 400 bytes a second, above the 100 the body must keep up.
  RawClient upload(server.port());
  ASSERT_TRUE(upload.send("POST /size HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n"));
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(upload.send(std::string(40, 'a'))) << i;
    std::this_thread::sleep_for(100ms);
  }
  const std::string raw = upload.readAll(10);
  EXPECT_EQ(StatusLines(raw), std::vector<std::string>{"HTTP/1.1 200 OK"});
  EXPECT_NE(raw.find("size 1000"), std::string::npos) << raw;
}

TEST(ConnectionDeadlines, ABodyNoOneReadsIsMeasuredButNotKept) {
  DeadlineServer server;
  const struct {
    const char* path;
    std::size_t bytes;
    int status;
    const char* body;
  } cases[] = {{"/size", 90000, 200, "size 90000"}, {"/unread", 90000, 200, "size 0"},
               {"/unread", 100001, 413, "Request body too large\n"}};
  for (const auto& c : cases) {
    const std::string form(c.bytes, 'a');
    // Chunked, so that the length is measured as the body comes, not refused on its head.
    RawClient client(server.port());
    ASSERT_TRUE(client.send(std::string("POST ") + c.path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n" + Chunked(form)));
    const std::string raw = client.readAll(10);
    ASSERT_EQ(StatusLines(raw).size(), 1u) << c.path << " " << c.bytes << ": " << raw.substr(0, 200);
    EXPECT_EQ(StatusLines(raw)[0].substr(9, 3), std::to_string(c.status)) << c.path << " " << c.bytes;
    EXPECT_TRUE(raw.ends_with(c.body)) << c.path << " " << c.bytes << ": " << raw;
  }
}

TEST(ConnectionDeadlines, EachRequestOnAKeptAliveConnectionGetsTheWholeHeadTime) {
  DeadlineServer server;
  RawClient client(server.port());
  const auto start = Clock::now();
  std::string raw;
  for (const double at : {0.0, 0.7, 1.4}) {
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(at * 1s));
    ASSERT_TRUE(client.send("GET /plain HTTP/1.1\r\nHost: t\r\n\r\n")) << at;
    raw += client.readAll(0.3);
  }
  EXPECT_EQ(StatusLines(raw), std::vector<std::string>(3, "HTTP/1.1 200 OK")) << raw;
  EXPECT_FALSE(client.closed());
}

TEST(ConnectionDeadlines, ABodyThatFallsBelowTheMinimumRateIsCut) {
  DeadlineServer server;
  struct Case {
    const char* head;
    const char* trickle;
  } cases[] = {
      {"POST /size HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n", "a"},
      {"POST /size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\na\r\n"},
  };
  for (const auto& c : cases) {
    RawClient trickle(server.port());
    ASSERT_TRUE(trickle.send(c.head));
    const auto start = Clock::now();
    while (!trickle.closedByServer() && SecondsSince(start) < 5) {
      trickle.send(c.trickle);
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(trickle.closed()) << c.head;
    EXPECT_GT(SecondsSince(start), 0.9) << c.head;
    EXPECT_LT(SecondsSince(start), 2.5) << c.head;
  }
}

}  // namespace
}  // namespace zefra
