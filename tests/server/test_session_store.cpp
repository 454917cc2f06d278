#include <gtest/gtest.h>

#include <thread>

#include "server/session/memory_session_store.h"

using zefra::server::MemorySessionStore;

TEST(SessionStore, ASessionIsKeptOnlyOnceItHoldsSomething) {
  MemorySessionStore store;
  auto fresh = store.Acquire("");
  EXPECT_TRUE(fresh.id.empty());
  EXPECT_EQ(store.Release(fresh), "");
  EXPECT_EQ(store.size(), 0u);
  auto unknown = store.Acquire("no-such-id");
  EXPECT_TRUE(unknown.id.empty());
  unknown.session->Set("k", "v");
  const std::string id = store.Release(unknown);
  EXPECT_EQ(id.size(), 48u);
  EXPECT_EQ(store.size(), 1u);
  auto again = store.Acquire(id);
  EXPECT_EQ(again.id, id);
  EXPECT_EQ(again.session->Get("k").toText(), "v");
  EXPECT_EQ(store.Release(again), "");
}

TEST(SessionStore, TheSessionIdleLongestGoesFirstAndExpiredOnesGo) {
  MemorySessionStore store({std::chrono::seconds(60), 3, 1024});
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    auto s = store.Acquire("");
    s.session->Set("n", i);
    ids.push_back(store.Release(s));
  }
  store.Acquire(ids[0]);  // used again: now the one idle longest is ids[1]
  auto extra = store.Acquire("");
  extra.session->Set("n", 3);
  const std::string fourth = store.Release(extra);
  EXPECT_EQ(store.size(), 3u);
  EXPECT_FALSE(store.Acquire(ids[0]).id.empty());
  EXPECT_TRUE(store.Acquire(ids[1]).id.empty());
  EXPECT_FALSE(store.Acquire(ids[2]).id.empty());
  EXPECT_FALSE(store.Acquire(fourth).id.empty());

  MemorySessionStore brief({std::chrono::seconds(0), 10, 1024});
  auto s = brief.Acquire("");
  s.session->Set("k", "v");
  const std::string id = brief.Release(s);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(brief.Acquire(id).id.empty());
  EXPECT_EQ(brief.size(), 0u);
}

TEST(SessionStore, ASessionOverItsByteCapIsDropped) {
  MemorySessionStore store({std::chrono::seconds(60), 10, 100});
  auto big = store.Acquire("");
  big.session->Set("k", std::string(200, 'x'));
  EXPECT_EQ(store.Release(big), "");
  EXPECT_EQ(store.size(), 0u);

  auto growing = store.Acquire("");
  growing.session->Set("k", "small");
  const std::string id = store.Release(growing);
  auto later = store.Acquire(id);
  later.session->Set("more", std::string(200, 'y'));
  store.Release(later);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_TRUE(store.Acquire(id).id.empty());
  EXPECT_EQ(MemorySessionStore::BytesOf(*later.session), 1 + 5 + 4 + 200u);
}

TEST(SessionStore, ASessionInSteadyUseOutlivesItsIdleTime) {
  // Used every 300 ms for twice its idle time; the idle time leaves a loaded machine room to be late.
  MemorySessionStore store({std::chrono::seconds(2), 10, 1024});
  auto made = store.Acquire("");
  made.session->Set("k", "v");
  const std::string id = store.Release(made);
  for (int use = 0; use < 14; ++use) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto found = store.Acquire(id);
    ASSERT_EQ(found.id, id) << "use " << use;
    EXPECT_EQ(store.Release(found), "");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  EXPECT_TRUE(store.Acquire(id).id.empty());
}
