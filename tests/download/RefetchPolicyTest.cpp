// When the driver fetches a file once more after a run ended.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include "download/http_error.h"
#include "download/refetch_policy.h"

namespace {

// Only source_changed on attempt 0 gives another fetch; the same failure on attempt 1 does not.
// Success, a timeout and download_in_use never refetch, even on the first attempt.
TEST(RefetchPolicy, Table) {
  const boost::system::error_code changed = dl::make_error_code(dl::http_errc::source_changed);
  struct Case {
    const char* name;
    int attempt;
    boost::system::error_code failure;
    bool again;
  };
  const Case cases[] = {
      {"the file changed during the first attempt", 0, changed, true},
      {"it changed again during the second: no third", 1, changed, false},
      {"a run that succeeded", 0, {}, false},
      {"another failure", 0, boost::asio::error::timed_out, false},
      {"a file in use is not a change", 0, dl::make_error_code(dl::http_errc::download_in_use),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dl::fetch_again(c.attempt, c.failure), c.again);
  }
}

}  // namespace
