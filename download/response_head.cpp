/*
 * Turns a status code and the received header lines into a `response_head`, matching header names
 * without regard to case. One pass over the lines fills the fields, and a later line of a name
 * replaces an earlier one, with these exceptions: every Set-Cookie is kept, conflicting
 * Content-Length lines spoil the length, and only the first Connection line sets
 * `says_keep_alive`. The request context can then only clear `keep_alive`, and the body framing is
 * chosen last from the collected facts.
 */
#include "download/response_head.h"

#include "platform/TextTools.h"

namespace dl {

std::int64_t response_head::size() const {
  // Example: no Content-Length and "Content-Range: bytes 0-99/5000" give 5000.
  if (content_length >= 0) {
    return content_length;
  }
  return has_range ? range.total : -1;
}

response_head read_response_head(int status, const option_list& headers,
                                 const head_context& request) {
  response_head head;
  head.status = status;
  bool saw_connection = false;
  bool saw_keep_alive = false;
  for (const auto& [name, value] : headers) {
    if (platform::EqualsNoCase(name, "Content-Type")) {
      head.content_type = value;
    } else if (platform::EqualsNoCase(name, "Location")) {
      head.location = value;
    } else if (platform::EqualsNoCase(name, "Content-Length")) {
      std::int64_t length = -1;
      // Lines "10" and then "12" mark the length unusable. A value that does not parse does the
      // same.
      if (!parse_content_length(value, length) ||
          (head.content_length >= 0 && length != head.content_length)) {
        head.length_usable = false;
      }
      head.content_length = length;
    } else if (platform::EqualsNoCase(name, "Content-Range")) {
      head.has_range = parse_content_range(value, head.range);
      std::int64_t total = -1;
      // Each Content-Range line sets both readings afresh, so the last one wins.
      head.unsatisfied_total = parse_unsatisfied_range(value, total) ? total : -1;
    } else if (platform::EqualsNoCase(name, "ETag")) {
      head.etag = value;
    } else if (platform::EqualsNoCase(name, "Last-Modified")) {
      head.last_modified = value;
    } else if (platform::EqualsNoCase(name, "Set-Cookie")) {
      head.set_cookies.push_back(value);
    } else if (platform::EqualsNoCase(name, "Transfer-Encoding")) {
      // Only the last coding counts: "gzip, chunked" gives chunked, while "chunked, gzip" does
      // not.
      const std::size_t comma = value.rfind(',');
      std::string_view last =
          std::string_view(value).substr(comma == std::string::npos ? 0 : comma + 1);
      while (!last.empty() && last.front() == ' ') {
        last.remove_prefix(1);
      }
      head.chunked = platform::EqualsNoCase(last, "chunked");
    } else if (platform::EqualsNoCase(name, "Connection")) {
      if (!saw_connection) {
        // This compares exactly and with case, while `keep_alive` below is cleared by a "close"
        // line in any case.
        head.says_keep_alive = value == "keep-alive";
        saw_connection = true;
      }
      if (platform::EqualsNoCase(value, "close")) {
        head.keep_alive = false;
      } else if (platform::EqualsNoCase(value, "keep-alive")) {
        saw_keep_alive = true;
      }
    }
  }
  // An unusable length is dropped, so the framing below falls to chunked or until-close.
  if (!head.length_usable) {
    head.content_length = -1;
  }
  if (request.asked_close ||
      (request.version_major == 1 && request.version_minor == 0 && !saw_keep_alive)) {
    head.keep_alive = false;
  }

  // The order matters. A HEAD, 1xx, 204 or 304 answer has no body even with Content-Length, and
  // chunked coding wins over a Content-Length.
  if (request.head_method || (status >= 100 && status < 200) || status == 204 || status == 304) {
    head.framing = body_framing::none;
  } else if (head.chunked) {
    head.framing = body_framing::chunked;
  } else if (head.content_length >= 0) {
    head.framing = body_framing::length;
    head.body_length = static_cast<std::uint64_t>(head.content_length);
  } else {
    head.framing = body_framing::until_close;
  }
  return head;
}

}  // namespace dl
