/*
 * Allows one more fetch, only after a first run that ended because the source changed.
 */
#include "download/refetch_policy.h"

#include "download/http_error.h"

namespace dl {

bool fetch_again(int attempt, const boost::system::error_code& failure) {
  return attempt == 0 && failure == http_errc::source_changed;
}

}  // namespace dl
