// The analytics decisions that do no I/O: whether analytics runs, the collection address
// and its logged form, host settings, the lookup's token and time stamp, and the order of
// turns.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/AnalyticsSettings.h"
#include "common/CountryLookup.h"
#include "common/EventOrder.h"

namespace {

TEST(AnalyticsSettings, OffWithoutMeasurementIdOrWithDoNotTrack) {
  AnalyticsSettings on;
  on.measurementId = "G-TEST000000";
  AnalyticsSettings noId;
  struct Case {
    const AnalyticsSettings* settings;
    const char* dnt;
    bool off;
  };
  const std::vector<Case> cases = {
      {&on, nullptr, false}, {&on, "", false},    {&on, "0", false},
      {&on, "1", true},      {&on, "true", true}, {&noId, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dnt != nullptr ? c.dnt : "(unset)");
    EXPECT_EQ(!AnalyticsOffReason(*c.settings, c.dnt).empty(), c.off);
  }
}

TEST(AnalyticsSettings, CollectUrlAndItsLoggedForm) {
  AnalyticsSettings s;
  s.collectHost = "127.0.0.1:8443";
  s.measurementId = "G-3HQ8WN2PLD";
  s.apiSecret = "Qw7rPz3LmXa9VbN2cYe5Hd";
  EXPECT_EQ(CollectUrl(s),
            "https://127.0.0.1:8443/mp/collect?measurement_id=G-3HQ8WN2PLD"
            "&api_secret=Qw7rPz3LmXa9VbN2cYe5Hd");
  // Characters that would change the query are encoded.
  s.apiSecret = "a&b=c d";
  EXPECT_EQ(
      CollectUrl(s),
      "https://127.0.0.1:8443/mp/collect?measurement_id=G-3HQ8WN2PLD&api_secret=a%26b%3Dc%20d");

  const std::vector<std::pair<std::string, std::string>> logged = {
      {"https://h/mp/collect?measurement_id=G&api_secret=XYZ",
       "https://h/mp/collect?measurement_id=G&api_secret="},
      {"https://h/p?api_secret=XYZ&measurement_id=G", "https://h/p?api_secret=&measurement_id=G"},
      {"https://h/p?api_secretive=1&x_api_secret=2", "https://h/p?api_secretive=1&x_api_secret=2"},
      {"https://h/p", "https://h/p"},
  };
  for (const auto& [url, expected] : logged) {
    EXPECT_EQ(WithoutQueryValue(url, "api_secret"), expected);
  }
}

TEST(CountryLookup, TokenAndTimeStamp) {
  // MD5 of "1700000000Ab3dEf6hIj9kLm0pQ".
  EXPECT_EQ(LookupToken(1700000000, "Ab3dEf6hIj9kLm0pQ"), "0f2c4ebd2256be31197aa5bff20e6afb");
  // The seconds are written as a signed 32-bit number.
  EXPECT_EQ(LookupToken(0xFFFFFFFFLL, "Ab3dEf6hIj9kLm0pQ"), "da63a7c8b8c3d48efe8b55e5aafdee59");
  // A moment in 2024: ten digits of the milliseconds.
  EXPECT_EQ(LookupTimeStamp(1718000000123), "1718000000");
  EXPECT_EQ(LookupHeaderLines("t0k", "1718000000"),
            "Content-Type: application/x-www-form-urlencoded\r\ntoken: t0k\r\nstime: 1718000000");
}

TEST(EventOrder, PostsWaitForEveryEarlierTurn) {
  CEventOrder order;
  std::vector<CEventOrder::Turn> turns;
  for (int i = 0; i < 6; ++i) {
    turns.push_back(order.Take());
  }
  // Turn 2 is dropped unused: nobody waits for it.
  turns[2] = CEventOrder::Turn();
  std::mutex mutex;
  std::vector<int> ran;
  std::vector<std::thread> threads;
  for (int i = 5; i >= 0; --i) {
    if (i == 2) {
      continue;
    }
    threads.emplace_back([&, i, turn = std::move(turns[static_cast<std::size_t>(i)])]() mutable {
      EXPECT_TRUE(turn.Wait(std::chrono::seconds(30)));
      {
        std::lock_guard lock(mutex);
        ran.push_back(i);
      }
      turn.Done();
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 3, 4, 5}));
  // A turn whose predecessor never ends gives up after its limit.
  CEventOrder::Turn stuck = order.Take();
  CEventOrder::Turn next = order.Take();
  EXPECT_FALSE(next.Wait(std::chrono::milliseconds(10)));
}

}  // namespace
