// What a response head means, worked out from its status and header lines alone (no I/O):
// how the body that follows is framed, its length and its place in the file, and whether the
// connection may carry another request. The stream frames bodies with it; the downloader
// judges the probe and every range answer by the same reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/length_headers.h"
#include "download/option_list.h"

namespace dl {

enum class body_framing {
  none,         // no body: a HEAD request, 1xx, 204 or 304
  length,       // Content-Length bytes
  chunked,      // chunked transfer coding (the last coding named)
  until_close,  // no length: the body ends when the server closes
};

// The request the head answers and the version of its status line.
struct head_context {
  bool head_method = false;  // a HEAD request: no body follows whatever the head says
  bool asked_close = false;  // the request said "Connection: close"
  int version_major = 1;     // of the status line
  int version_minor = 1;
};

struct response_head {
  int status = 0;
  // Every Content-Length line names the same plain number (or there is none). When false
  // the body could not be told from what follows it.
  bool length_usable = true;
  std::int64_t content_length = -1;  // -1: none
  bool has_range = false;            // a Content-Range that parses
  content_range range;
  // The file's size named by the Content-Range of a 416 answer ("bytes */n"); -1: none.
  std::int64_t unsatisfied_total = -1;
  std::string etag;           // as received, with its quotes ("W/" first when weak); empty: none
  std::string last_modified;  // as received; empty when none
  bool chunked = false;
  // The connection may carry another request: not "Connection: close", not HTTP/1.0 without
  // "keep-alive", not a request that asked to close.
  bool keep_alive = true;
  // The first Connection line says exactly "keep-alive".
  bool says_keep_alive = false;
  std::string content_type;
  std::string location;                  // as received; empty when none
  std::vector<std::string> set_cookies;  // every Set-Cookie value, in order
  body_framing framing = body_framing::until_close;
  std::uint64_t body_length = 0;  // framing length: the bytes to read

  // Content-Length, else the total of a Content-Range; -1 when neither tells.
  std::int64_t size() const;
};

// `headers`: every header line as received, names in any case ("_status_code" is skipped).
response_head read_response_head(int status, const option_list& headers,
                                 const head_context& request);

}  // namespace dl
