// The sources of a download as tables: which mirrors are refused, what an answer or a failure
// does to a source, which source a connection takes, and the failure a run reports.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <string>
#include <vector>

#include "download/http_error.h"
#include "download/source_set.h"

namespace {

using dl::range_answer;
using dl::source_fate;
using dl::source_set;
using dl::source_step;

const std::string kPrimary = "https://user:secret@cdn.example.com:8443/v/setup.bin?token=t";

TEST(SourceSet, RefusesMirrorsThatDowngradeRepeatOrDoNotParse) {
  struct Case {
    std::string primary;
    std::string mirror;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"https://a/f", "https://b/f", false}, {"https://a/f", "http://b/f", true},  // a downgrade
      {"https://a/f", "HTTP://b/f", true},  // the scheme in any case
      {"http://a/f", "https://b/f", false},  {"http://a/f", "http://b/f", false},
      {"http://a/f", "http://a/f", true},  // the primary again
      {"http://a/f", "ftp://b/f", true},     {"http://a/f", "not an address", true},
  };
  for (const Case& c : cases) {
    const source_set sources(c.primary, {c.mirror});
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(!sources.usable(1), c.refused) << c.primary << " " << c.mirror;
    EXPECT_EQ(sources[1].why.empty(), !c.refused) << c.mirror;
  }
}

TEST(SourceSet, NamesNeverCarryUserInformationOrQuery) {
  const source_set sources(kPrimary, {"https://u:p@m.example.com/setup.bin"});
  EXPECT_EQ(sources[0].name, "https://cdn.example.com:8443/v/setup.bin");
  EXPECT_EQ(sources[1].name, "https://m.example.com/setup.bin");
  // An address that does not parse is named by a fixed text, never as written.
  for (const char* bad : {"https://u:secret@[bad/setup.bin", "ftp//u:secret@host:99999/x", ""}) {
    const source_set refused(kPrimary, {bad});
    EXPECT_EQ(refused[1].name, "an address that does not parse") << bad;
    EXPECT_EQ(dl::source_name(bad), "an address that does not parse") << bad;
  }
}

// What an answer does, by the source's fate and whether another source is left.
TEST(SourceSet, AnswersUseDropOrEndTheRun) {
  struct Case {
    const char* what;
    bool answered_before;
    bool alternative;
    range_answer answer;
    source_step step;
    source_fate fate;
  };
  const std::vector<Case> cases = {
      {"usable first answer", false, true, range_answer::usable, source_step::use,
       source_fate::used},
      {"another size at once", false, true, range_answer::other_file, source_step::drop_source,
       source_fate::dropped},
      {"changed later", true, true, range_answer::other_file, source_step::drop_source,
       source_fate::dropped},
      {"the last source changed", true, false, range_answer::other_file, source_step::file_changed,
       source_fate::used},
      {"a wrong range", true, true, range_answer::refused, source_step::drop_source,
       source_fate::dropped},
      {"a wrong range from the last", true, false, range_answer::refused, source_step::as_before,
       source_fate::used},
  };
  for (const Case& c : cases) {
    source_set sources("http://a/f", {"http://b/f"});
    if (!c.alternative) {
      sources.drop(0, {}, "gone");
    }
    if (c.answered_before) {
      sources.on_answer(1, range_answer::usable);
    }
    EXPECT_EQ(sources.on_answer(1, c.answer), c.step) << c.what;
    EXPECT_EQ(sources[1].fate, c.fate) << c.what;
    EXPECT_EQ(sources[1].why.empty(), c.fate != source_fate::dropped) << c.what;
  }
}

TEST(SourceSet, FailuresDropASourceUntilOneIsLeft) {
  source_set sources("http://a/f", {"http://b/f", "http://c/f"});
  const auto refused = make_error_code(boost::asio::error::connection_refused);
  const auto unavailable = dl::make_http_error(503);
  EXPECT_EQ(sources.on_failure(0, refused, "refused"), source_step::drop_source);
  EXPECT_EQ(sources.on_failure(2, unavailable, "503"), source_step::drop_source);
  // The last usable source is kept; its failures are the run's as with one address.
  EXPECT_EQ(sources.on_failure(1, refused, "refused"), source_step::as_before);
  EXPECT_TRUE(sources.usable(1));
  EXPECT_FALSE(sources.has_alternative(1));
  // A connection of a source dropped meanwhile moves on.
  EXPECT_EQ(sources.on_failure(2, unavailable, "503"), source_step::drop_source);
  EXPECT_EQ(sources[0].failure, refused);
  EXPECT_EQ(sources[0].why, "refused");
}

TEST(SourceSet, TheRunFailsWithThePrimarysReason) {
  const auto refused = make_error_code(boost::asio::error::connection_refused);
  const auto unavailable = dl::make_http_error(503);
  source_set sources("http://a/f", {"http://b/f"});
  EXPECT_EQ(sources.run_failure(unavailable), unavailable);  // the primary did not fail
  sources.drop(0, refused, "refused");
  EXPECT_EQ(sources.run_failure(unavailable), refused);
}

TEST(SourceSet, ConnectionsGoToUntriedSourcesThenToTheFasterPerConnection) {
  struct Case {
    const char* what;
    std::vector<double> rates;  // measured bytes per second; 0: not yet
    std::vector<bool> answered;
    std::vector<int> load;
    std::vector<bool> dropped;
    std::size_t chosen;
  };
  const std::vector<Case> cases = {
      {"even start", {0, 0, 0}, {false, false, false}, {0, 0, 0}, {false, false, false}, 0},
      {"an untried source first", {0, 0, 0}, {true, false, false}, {1, 0, 0}, {}, 1},
      {"spread while unmeasured", {0, 0, 0}, {true, true, true}, {2, 1, 2}, {}, 1},
      {"the faster one", {1000, 4000}, {true, true}, {1, 1}, {}, 1},
      {"per connection", {1000, 4000}, {true, true}, {0, 4}, {}, 0},
      {"a dropped one never", {1000, 4000}, {true, true}, {1, 0}, {false, true}, 0},
      {"an untried one with a connection waits", {1000, 0}, {true, false}, {1, 1}, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> mirrors;
    for (std::size_t i = 1; i < c.rates.size(); ++i) {
      mirrors.push_back("http://m" + std::to_string(i) + "/f");
    }
    source_set sources("http://a/f", mirrors);
    for (std::size_t i = 0; i < c.rates.size(); ++i) {
      if (c.answered[i]) {
        sources.on_answer(i, range_answer::usable);
      }
      sources.add_bytes(i, static_cast<std::int64_t>(c.rates[i]));
      if (i < c.dropped.size() && c.dropped[i]) {
        sources.drop(i, {}, "gone");
      }
    }
    sources.tick(1.0);
    EXPECT_EQ(sources.choose(c.load), c.chosen) << c.what;
  }
}

TEST(SourceSet, RatesFollowTheBytesOfEachTick) {
  source_set sources("http://a/f", {"http://b/f"});
  sources.add_bytes(0, 2000);
  sources.tick(2.0);
  EXPECT_DOUBLE_EQ(sources[0].rate, 1000);
  sources.add_bytes(0, 3000);
  sources.tick(1.0);
  EXPECT_DOUBLE_EQ(sources[0].rate, 2000);
  EXPECT_EQ(sources[0].bytes, 5000);
  EXPECT_DOUBLE_EQ(sources[1].rate, 0);
}

}  // namespace
