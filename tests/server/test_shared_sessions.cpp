// Sessions and application values in Redis, shared by two servers of one site:
// the test's own client picks the server of each request.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "host/cookie_signer.h"
#include "server/session/redis_application.h"
#include "server/session/redis_session_store.h"
#include "server/site/verification_image.h"
#include "tests/server/served_site.h"
#include "tests/support/redis_server.h"

using namespace zefra;
using zefra::testing::FormBody;
using zefra::testing::HttpGet;
using zefra::testing::HttpPost;
using zefra::testing::HttpProbeAnswer;
using zefra::testing::RedisServer;

namespace {

#define REQUIRE_REDIS()                                                        \
  do {                                                                         \
    if (!RedisServer::Shared()) GTEST_SKIP() << RedisServer::whyMissing();     \
  } while (0)

std::shared_ptr<const server::RedisClient> Client() {
  return std::make_shared<const server::RedisClient>(RedisServer::Shared()->Address());
}

// Keys of a test's own, apart from every other test's.
std::string Prefix() { return "test:" + host::RandomHex(8) + ":"; }

// The site of ServedSite with a guestbook (board 16), served twice on one Redis.
class TwoServers : public zefra::testing::ServedSite {
 protected:
  void SetUp() override {
    REQUIRE_REDIS();
    AddGuestbook();
    Restart([](host::SiteConfig& config) { config.redisUrl = RedisServer::Shared()->Address(); });
    server::HttpServerOptions options;
    options.port = 0;  // any free port: the default, 8080, is one all such tests would share
    options.threads = 4;
    other = std::make_unique<server::SiteServer>(site.root().string(), options);
    other->Start();
    server::VerificationImage::SetCodeSource([] { return std::string("4711"); });
  }

  void TearDown() override {
    server::VerificationImage::SetCodeSource({});
    if (other) other->Stop();
  }

  HttpProbeAnswer PostMessage(int to, const std::string& cookie, const std::string& title) {
    return HttpPost(to,
                    "/16/Default.asp?sType=POST",
                    FormBody({{"withBoard", "16"},
                              {"pGuestId", "0"},
                              {"txtName", "visitor"},
                              {"txtTitle", title},
                              {"txtBody", "hello"},
                              {"TextBoxRegisterCode", "4711"}}),
                    {cookie});
  }

  std::unique_ptr<server::SiteServer> other;
};

TEST_F(TwoServers, AVisitorsSessionCarriesAcrossBothServers) {
  // The verification code shown by one server is accepted by the other, once.
  const auto picture = HttpGet(port, "/include/Radcode.asp");
  ASSERT_EQ(picture.status, 200);
  const std::string cookie = SessionCookie(picture);
  ASSERT_FALSE(cookie.empty());
  const auto accepted = PostMessage(other->port(), cookie, "First message");
  EXPECT_EQ(accepted.status, 302);
  EXPECT_EQ(accepted.header("location").rfind("?GuestBoardId=", 0), 0u) << accepted.header("location");
  EXPECT_TRUE(SessionCookie(accepted).empty());  // the same session, found
  // The code was used up through the other server: this one knows.
  const auto again = PostMessage(port, cookie, "Second message");
  EXPECT_EQ(again.header("location").rfind("/Err.asp", 0), 0u) << again.header("location");
  EXPECT_EQ(site.connection()->QueryValue("SELECT COUNT(*) FROM GuestList16")->toText(), "1");
  EXPECT_EQ(server->sessionCount(), 1u);
  EXPECT_EQ(other->sessionCount(), 1u);

  // A back-office login made through one server holds on the other.
  const std::string login = zefra::testing::LoggedIn(port);
  ASSERT_FALSE(login.empty());
  EXPECT_EQ(HttpGet(other->port(), "/manager/index.asp", {login}).status, 200);
  EXPECT_EQ(zefra::testing::FormToken(other->port(), login), zefra::testing::FormToken(port, login));
}

TEST_F(TwoServers, RedisDownAnswers503AndTheLogSaysWhyThenServingResumes) {
  const std::string cookie = SessionCookie(HttpGet(port, "/include/Radcode.asp"));
  ASSERT_FALSE(cookie.empty());
  RedisServer::Shared()->Stop();
  {
    zefra::testing::LogCapture log;
    const auto answer = HttpGet(other->port(), "/2/", {cookie});
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, "Service unavailable\n");
    EXPECT_TRUE(log.contains("Redis at " + RedisServer::Shared()->Address() + " cannot be reached"))
        << ::testing::PrintToString(log.lines());
  }
  RedisServer::Shared()->Start();
  // Redis came back empty: the visitor's session is gone, a new one is made.
  const auto answer = HttpGet(other->port(), "/include/Radcode.asp", {cookie});
  EXPECT_EQ(answer.status, 200);
  EXPECT_FALSE(SessionCookie(answer).empty());
}

TEST(RedisClient, MessagesNameTheAddressWithoutItsPassword) {
  REQUIRE_REDIS();
  const int port = RedisServer::Shared()->port();
  const server::RedisClient client("redis://:Secret-Word@127.0.0.1:" + std::to_string(port) + "/2");
  EXPECT_EQ(client.shownAddress(), "redis://127.0.0.1:" + std::to_string(port) + "/2");
  try {
    client.Command({"PING"});
    ADD_FAILURE() << "a password Redis does not have was accepted";
  } catch (const server::StoreUnavailable& e) {
    EXPECT_EQ(std::string(e.what()).find("Secret-Word"), std::string::npos) << e.what();
  }
  for (const char* wrong : {"http://127.0.0.1", "redis://127.0.0.1:0", "redis://127.0.0.1:6379/x"}) {
    EXPECT_THROW(server::RedisClient{wrong}, Error) << wrong;
  }
}

// A password holding characters that end the address's parts is written with %XX escapes.
TEST(RedisClient, AnEscapedPasswordIsSentDecoded) {
  REQUIRE_REDIS();
  const std::string at = "127.0.0.1:" + std::to_string(RedisServer::Shared()->port()) + "/0";
  const server::RedisClient owner("redis://" + at);
  owner.Command({"CONFIG", "SET", "requirepass", "p@ss/w:rd%"});
  try {
    const server::RedisClient client("redis://:p%40ss%2Fw:rd%25@" + at);
    EXPECT_EQ(client.Command({"PING"}).text, "PONG");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  // The owner's connection was made before the password: it stays signed in.
  owner.Command({"CONFIG", "SET", "requirepass", ""});
}

// The parts of an address, with their defaults, as messages show them; no Redis is asked.
TEST(RedisClient, ReadsEachFormOfAddress) {
  const std::pair<const char*, const char*> read[] = {
      {"redis://cache.example:7000/3", "redis://cache.example:7000/3"},
      {"redis://cache.example", "redis://cache.example:6379/0"},
      {"redis://cache.example/", "redis://cache.example:6379/0"},
      {"REDIS://cache.example:06379", "redis://cache.example:6379/0"},
      {"redis://user:p%40ss%2Fw@cache.example:7000/1", "redis://cache.example:7000/1"},
      {"redis://:Secret@10.0.0.2/4", "redis://10.0.0.2:6379/4"},
      {"redis://[::1]:7000/1", "redis://[::1]:7000/1"},
      {"redis://", "redis://127.0.0.1:6379/0"},
  };
  for (const auto& [address, shown] : read) EXPECT_EQ(server::RedisClient(address).shownAddress(), shown) << address;

  const std::pair<const char*, const char*> refused[] = {
      {"http://cache.example", "a Redis address starts with \"redis://\""},
      {"redis://cache.example:0", "the Redis address has no valid port"},
      {"redis://cache.example:70000", "the Redis address has no valid port"},
      {"redis://cache.example:63x9", "the Redis address has no valid port"},
      {"redis://cache.example/x", "the Redis address names no database number after its \"/\""},
      {"redis://cache.example/-1", "the Redis address names no database number after its \"/\""},
      {"redis://cache.example/0/1", "the Redis address names no database number after its \"/\""},
      {"redis://cache.example/0?db=1", "the Redis address names no database number after its \"/\""},
  };
  for (const auto& [address, message] : refused) {
    try {
      server::RedisClient client(address);
      ADD_FAILURE() << address << " was read as " << client.shownAddress();
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message) << address;
    }
  }
}

TEST(RedisApplication, ACounterRaisedUnderLockThroughTwoServersLosesNoUpdate) {
  REQUIRE_REDIS();
  const auto redis = Client();
  const std::string prefix = Prefix();
  server::RedisApplication first(redis, prefix), second(redis, prefix);
  auto raise = [](host::Application& application) {
    for (int i = 0; i < 125; ++i) {
      host::Application::ScopedLock lock(application);
      host::Application::ScopedLock again(application);  // the holder may lock again
      application.Set("Counter", application.Get("counter").toInteger() + 1);
    }
  };
  std::vector<std::thread> threads;
  for (auto* application : {&first, &second, &first, &second}) threads.emplace_back(raise, std::ref(*application));
  for (auto& t : threads) t.join();
  EXPECT_EQ(second.Get("COUNTER").toInteger(), 500);
  EXPECT_EQ(first.setCount(), 500u);

  // While one server holds the lock, the other waits for it.
  first.Lock();
  auto waiting = std::async(std::launch::async, [&] {
    second.Lock();
    second.UnLock();
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  first.UnLock();
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(RedisApplication, ValuesKeepTheirTypes) {
  REQUIRE_REDIS();
  server::RedisApplication application(Client(), Prefix());
  const std::vector<Variant> values{Variant(), Variant::Null(), Variant(true), Variant(-42), Variant(0.1),
                                    Variant(Date::FromParts(2003, 5, 10, 11, 11, 11)),
                                    Variant(std::string("中文\0\r\n", 9)), Variant("")};
  for (std::size_t i = 0; i < values.size(); ++i) application.Set("v" + std::to_string(i), values[i]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Variant back = application.Get("V" + std::to_string(i));
    EXPECT_EQ(back.type(), values[i].type()) << i;
    EXPECT_EQ(back.toText(), values[i].toText()) << i;
  }
  EXPECT_EQ(application.Contents().size(), values.size());
  EXPECT_THROW(application.Set("o", Variant(ObjectPtr())), Error);
}

class RedisSessions : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_REDIS(); }
  server::RedisSessionStore Store(server::SessionStore::Limits limits) {
    return server::RedisSessionStore(Client(), prefix, limits);
  }
  // A new kept session holding `value`; its id.
  static std::string Keep(server::SessionStore& store, const std::string& value) {
    auto fresh = store.Acquire("");
    fresh.session->Set("Value", value);
    return store.Release(fresh);
  }
  const std::string prefix = Prefix();
};

TEST_F(RedisSessions, ASessionIsKeptOnceItHoldsSomethingAndWrittenBackWhenChanged) {
  auto store = Store({});
  auto fresh = store.Acquire("");
  EXPECT_EQ(store.Release(fresh), "");
  EXPECT_EQ(store.size(), 0u);
  for (const char* unknown : {"no-such-id", "../x", ""}) EXPECT_TRUE(store.Acquire(unknown).id.empty()) << unknown;
  const std::string id = Keep(store, "v");
  EXPECT_EQ(id.size(), 48u);
  auto again = Store({}).Acquire(id);  // another server's store
  ASSERT_EQ(again.id, id);
  EXPECT_EQ(again.session->Get("VALUE").toText(), "v");
  again.session->Set("count", 7);
  EXPECT_EQ(store.Release(again), "");
  EXPECT_EQ(store.Acquire(id).session->Get("Count").toInteger(), 7);
  EXPECT_EQ(store.size(), 1u);
}

TEST_F(RedisSessions, TheSessionIdleLongestGoesFirstAndExpiredOnesGo) {
  auto store = Store({std::chrono::seconds(60), 3, 1024});
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(Keep(store, std::to_string(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(store.Acquire(ids[0]).id, ids[0]);  // now the one used last
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Keep(store, "3");
  EXPECT_EQ(store.size(), 3u);
  EXPECT_TRUE(store.Acquire(ids[1]).id.empty());
  EXPECT_EQ(store.Acquire(ids[0]).id, ids[0]);

  auto brief = Store({std::chrono::seconds(1), 10, 1024});
  const std::string id = Keep(brief, "x");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(brief.Acquire(id).id.empty());
  EXPECT_EQ(brief.size(), 0u);
}

TEST_F(RedisSessions, ASessionOverItsByteCapIsDropped) {
  auto store = Store({std::chrono::seconds(60), 10, 100});
  auto large = store.Acquire("");
  large.session->Set("k", std::string(200, 'x'));
  EXPECT_EQ(store.Release(large), "");
  const std::string id = Keep(store, "small");
  auto later = store.Acquire(id);
  later.session->Set("grown", std::string(200, 'y'));
  EXPECT_EQ(store.Release(later), "");
  EXPECT_TRUE(store.Acquire(id).id.empty());
  EXPECT_EQ(store.size(), 0u);
}

}  // namespace
