// Opening a stream from a test: the test runs the stream's I/O context itself, as the
// downloader's owner does.
#pragma once

#include <chrono>
#include <optional>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include "download/http_stream.h"
#include "download/parsed_url.h"

namespace dltest {

// Runs `io` on this thread until `done` holds a value, or until the context goes 20 s
// without running a handler.
template <typename T>
void RunUntil(boost::asio::io_context& io, const std::optional<T>& done) {
  io.restart();
  while (!done && io.run_one_for(std::chrono::seconds(20)) > 0) {
  }
}

// Opens `stream`, running its I/O context until the open completes; timed_out when it does
// not (RunUntil).
inline boost::system::error_code OpenStream(dl::http_stream& stream, const dl::parsed_url& url) {
  std::optional<boost::system::error_code> result;
  stream.async_open(url, [&result](const boost::system::error_code& ec) { result = ec; });
  RunUntil(stream.get_io_context(), result);
  return result.value_or(boost::asio::error::timed_out);
}

}  // namespace dltest
