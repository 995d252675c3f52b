#include "tests/server/TestServer.h"

namespace testserver {

struct TestServer::State {};

std::uint8_t GeneratedByte(std::uint64_t seed, std::uint64_t offset) {
  std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + (offset / 8) + 1;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<std::uint8_t>(z >> ((offset % 8) * 8));
}

std::string GeneratedBytes(std::uint64_t seed, std::uint64_t offset, std::size_t count) {
  std::string out(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<char>(GeneratedByte(seed, offset + i));
  }
  return out;
}

TestServer::TestServer(Tls) : m_state(std::make_shared<State>()) {}
TestServer::~TestServer() = default;
void TestServer::Route(const std::string&, Reply) {}
void TestServer::Route(const std::string&, std::vector<Reply>) {}
void TestServer::SetFallback(std::function<Reply(const Request&)>) {}
std::uint16_t TestServer::Port() const {
  return 0;
}
std::string TestServer::Url(std::string_view) const {
  return {};
}
std::vector<Request> TestServer::Requests() const {
  return {};
}
std::size_t TestServer::RequestCount() const {
  return 0;
}
int TestServer::ConnectionCount() const {
  return 0;
}
void TestServer::Stop() {}
const std::string& TestServer::CaFile() {
  static const std::string none;
  return none;
}

}  // namespace testserver
