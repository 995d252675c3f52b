// Whether the driver fetches a file once more after a run ended, without I/O: a file that
// changed on the server during the first attempt is fetched afresh from the start, once.
#pragma once

#include <boost/system/error_code.hpp>

namespace dl {

// `attempt`: 0 for the first run of the task's start; `failure`: the error the run ended with.
bool fetch_again(int attempt, const boost::system::error_code& failure);

}  // namespace dl
