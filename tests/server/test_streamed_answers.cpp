/*
 * Tests answers whose body a producer writes through a ResponseStream while the client is still
 * reading. They check that pieces reach the client as chunked transfer before the producer goes
 * on, that a producer can call its own server, that a stream cap turns further requests away with
 * 503, that Stop ends producers, and that a client leaving ends the writes. StreamServer builds an
 * HttpServer with a single pool thread and sends "/stream" to the given producer. The tests read
 * its answers as raw bytes through RawClient or as parsed answers through HttpGet.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "host/http_client.h"
#include "server/http/http_server.h"
#include "server/http/response_stream.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"

namespace zefra {
namespace {

using namespace std::chrono_literals;
using server::HttpRequest;
using server::HttpResponse;
using server::ResponseStream;

// Asks the server to close the connection after the answer, so the answer's end is also the
// connection's end.
constexpr const char* kGet = "GET /stream HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";

// A server of one pool thread whose "/stream" answer is made by `produce`; other addresses answer "plain".
class StreamServer {
 public:
  explicit StreamServer(std::function<void(ResponseStream&)> produce, unsigned maxStreams = 4) {
    server::HttpServerOptions options;
    options.port = 0;
    options.threads = 1;
    options.maxStreams = maxStreams;
    // The producer is captured by value, so every "/stream" answer runs this one callable after
    // the constructor's argument is gone.
    server_ = std::make_unique<server::HttpServer>(options, [produce](const HttpRequest& request) {
      HttpResponse answer;
      if (request.path == "/stream") {
        answer.produce = produce;
      } else {
        answer.body = "plain";
      }
      return answer;
    });
    server_->Start();
  }
  ~StreamServer() { server_->Stop(); }
  int port() const { return server_->port(); }
  void Stop() { server_->Stop(); }

 private:
  std::unique_ptr<server::HttpServer> server_;
};

TEST(StreamedAnswers, EachPieceReachesTheClientBeforeThePageGoesOn) {
  std::promise<void> clientSawFirst;
  auto sawFirst = clientSawFirst.get_future();
  StreamServer server([&](ResponseStream& out) {
    out.Begin(200, {{"Content-Type", "text/plain"}});
    out.Write("first piece\n");
    // The page goes on only once the client has the first piece.
    EXPECT_EQ(sawFirst.wait_for(20s), std::future_status::ready);
    out.Write("second piece\n");
  });
  testing::RawClient client(server.port());
  ASSERT_TRUE(client.send(kGet));
  // The producer is blocked on sawFirst, so whatever arrives in this second of reading can only be
  // the head and the first chunk.
  const std::string head = client.readAll(1.0);
  EXPECT_NE(head.find("HTTP/1.1 200"), std::string::npos) << head;
  EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
  EXPECT_NE(head.find("first piece\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("second piece"), std::string::npos) << head;
  clientSawFirst.set_value();
  const std::string rest = client.readAll(10.0);
  EXPECT_NE(rest.find("second piece\n"), std::string::npos) << rest;
  // "0\r\n\r\n" is the chunked body's closing chunk, sent once the producer has returned.
  EXPECT_TRUE(rest.ends_with("0\r\n\r\n")) << rest;
}

TEST(StreamedAnswers, AProducerMayAskItsOwnServerWhoseOnlyWorkerIsFree) {
  int port = 0;
  StreamServer server([&port](ResponseStream& out) {
    // This runs while the answer to "/stream" is still open, and it needs the pool's only thread
    // to answer "/inner"; the test passes only if that thread is not held by the open stream.
    const auto inner = host::HttpClient::Get("http://127.0.0.1:" + std::to_string(port) + "/inner");
    out.Write("inner said " + inner.body);
  });
  // The port is known only once the server has started, so the producer reads it by reference; it
  // is set before the request that runs the producer.
  port = server.port();
  const auto answer = testing::HttpGet(port, "/stream");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "inner said plain");
}

TEST(StreamedAnswers, PastTheCapTheServerIsBusyAndAProducerThatSaysNothingGetsAPlainHead) {
  std::promise<void> release;
  auto released = release.get_future().share();
  // maxStreams is 1 and the producer writes nothing, so the first answer is a 200 head with an
  // empty chunked body once it is released.
  StreamServer server([released](ResponseStream&) { released.wait_for(20s); }, 1);
  testing::RawClient first(server.port());
  ASSERT_TRUE(first.send(kGet));
  // The first stream holds the only place until released.
  std::this_thread::sleep_for(200ms);
  const auto busy = testing::HttpGet(server.port(), "/stream");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.header("retry-after"), "10");
  release.set_value();
  const std::string answer = first.readAll(10.0);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_TRUE(answer.ends_with("0\r\n\r\n")) << answer;
}

TEST(StreamedAnswers, StopEndsProducersBeforeAndAfterTheirHead) {
  std::atomic<int> ended = 0;
  StreamServer server([&ended](ResponseStream& out) {
    // Write returning false ends the producer; ended counts the producers that returned, so 2
    // means Stop ended both the one that wrote and the one held back.
    if (out.Write("x")) {
      while (out.Write("more")) std::this_thread::sleep_for(5ms);
    }
    ++ended;
  });
  // One reader takes the body as it comes, one reads nothing: its producer is held back.
  testing::RawClient reading(server.port());
  testing::RawClient idle(server.port());
  ASSERT_TRUE(reading.send(kGet));
  ASSERT_TRUE(idle.send(kGet));
  EXPECT_NE(reading.readAll(0.5).find("more"), std::string::npos);
  const auto started = std::chrono::steady_clock::now();
  server.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(ended.load(), 2);
}

TEST(StreamedAnswers, AVisitorWhoLeavesStopsTheProducer) {
  std::promise<int> writes;
  StreamServer server([&writes](ResponseStream& out) {
    int count = 0;
    while (out.Write(std::string(64 * 1024, 'x')) && count < 100000) ++count;
    writes.set_value(count);
  });
  {
    // Leaving the block destroys the client, which closes its connection while the producer is
    // still writing.
    testing::RawClient leaving(server.port());
    ASSERT_TRUE(leaving.send(kGet));
    leaving.readAll(0.3);
  }
  auto count = writes.get_future();
  ASSERT_EQ(count.wait_for(20s), std::future_status::ready);
  EXPECT_LT(count.get(), 100000);
}

}  // namespace
}  // namespace zefra
