// Parses any text as a URL; an accepted URL must survive a round trip through its full
// text, and its partial texts must never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "download/parsed_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  boost::system::error_code ec;
  const dl::parsed_url url = dl::parsed_url::parse(text, ec);
  if (ec) {
    return 0;
  }
  if (url.host().empty() || url.path().empty() || url.path().front() != '/') {
    std::abort();
  }
  const dl::parsed_url again = dl::parsed_url::parse(url.to_string(), ec);
  if (ec || !(again == url)) {
    std::abort();
  }
  for (int mask = 0; mask < 128; ++mask) {
    (void)url.to_string(mask);
  }
  (void)url.port_number();
  return 0;
}
