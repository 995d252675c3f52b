#include "download/http_stream.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

namespace dl {

struct http_stream::impl {
  explicit impl(boost::asio::io_context& context) : io(context) {}
  boost::asio::io_context& io;
  option_list request_options;
  option_list response_options;
  option_list request_record;
  parsed_url url;
  cookie_jar jar;
};

http_stream::http_stream(boost::asio::io_context& io) : m_impl(std::make_shared<impl>(io)) {}
http_stream::~http_stream() = default;

void http_stream::set_request_options(const option_list& options) {
  m_impl->request_options = options;
}
const option_list& http_stream::request_options() const {
  return m_impl->request_options;
}
void http_stream::set_max_redirects(std::int32_t) {}
void http_stream::set_verify_certificate(bool) {}
void http_stream::set_ca_file(const std::string&) {}
void http_stream::set_proxy(const proxy_settings&) {}
void http_stream::set_open_timeout(std::chrono::milliseconds) {}

void http_stream::open(const parsed_url&, boost::system::error_code& ec) {
  ec = boost::asio::error::operation_not_supported;
}
void http_stream::async_open(const parsed_url&, handler done) {
  boost::asio::post(m_impl->io, [done] { done(boost::asio::error::operation_not_supported); });
}
void http_stream::async_send_request(const option_list&, handler done) {
  boost::asio::post(m_impl->io, [done] { done(boost::asio::error::connection_reset); });
}
void http_stream::async_read_some(boost::asio::mutable_buffer, read_handler done) {
  boost::asio::post(m_impl->io, [done] { done(boost::asio::error::eof, 0); });
}
void http_stream::close(boost::system::error_code& ec) {
  ec.clear();
}
bool http_stream::is_open() const {
  return false;
}
const option_list& http_stream::response_options() const {
  return m_impl->response_options;
}
const option_list& http_stream::request_record() const {
  return m_impl->request_record;
}
std::string http_stream::location() const {
  return {};
}
int http_stream::status_code() const {
  return 0;
}
std::string http_stream::content_type() const {
  return {};
}
std::int64_t http_stream::content_length() const {
  return -1;
}
bool http_stream::chunked() const {
  return false;
}
bool http_stream::keep_alive() const {
  return true;
}
const parsed_url& http_stream::url() const {
  return m_impl->url;
}
const cookie_jar& http_stream::cookies() const {
  return m_impl->jar;
}
boost::asio::io_context& http_stream::get_io_context() {
  return m_impl->io;
}

}  // namespace dl
