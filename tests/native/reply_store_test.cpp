// Large replies kept for a page to fetch: each one for its own window, once, and not for long.
#include <gtest/gtest.h>

#include "reply_store.hpp"

namespace {

using shell::ReplyStore;

TEST(ReplyStore, HandsAReplyOnceAndOnlyToItsWindow) {
  ReplyStore store;
  std::string first = store.put("main", "first reply");
  std::string second = store.put("main", "second reply");
  std::string other = store.put("note-1", "other reply");
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);

  EXPECT_EQ(store.take("note-1", first), std::nullopt) << "another window's reply";
  EXPECT_EQ(store.take("main", first + "0"), std::nullopt);
  EXPECT_EQ(store.take("main", ""), std::nullopt);
  EXPECT_EQ(store.take("main", first), "first reply") << "a refused request leaves the reply in place";
  EXPECT_EQ(store.take("main", first), std::nullopt) << "taken once";

  store.drop("main");  // the page went away
  EXPECT_EQ(store.take("main", second), std::nullopt);
  EXPECT_EQ(store.take("note-1", other), "other reply");
  EXPECT_EQ(store.size(), 0u);
}

TEST(ReplyStore, ForgetsRepliesNobodyFetched) {
  ReplyStore store;
  const auto start = ReplyStore::Clock::now();
  std::string stale = store.put("main", "stale", start);
  std::string fresh = store.put("main", "fresh", start + ReplyStore::kLifetime);
  store.put("main", "later", start + ReplyStore::kLifetime + std::chrono::seconds(1));
  EXPECT_EQ(store.take("main", stale), std::nullopt);
  EXPECT_EQ(store.take("main", fresh), "fresh");
}

}  // namespace
