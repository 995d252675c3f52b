// A peer on 127.0.0.1 that answers every connection with the same canned bytes, for the
// replies a real server will not give: a body cut short, a server that stalls, a proxy.
// It reads one request (head and Content-Length body), records it, writes `reply`, and
// then closes the connection or, with `hold`, keeps it open without a word until the peer
// is destroyed. Connections are served one after another.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class CannedPeer {
 public:
  CannedPeer(std::string reply, bool hold);
  ~CannedPeer();
  CannedPeer(const CannedPeer&) = delete;
  CannedPeer& operator=(const CannedPeer&) = delete;

  std::uint16_t Port() const { return m_port; }
  std::vector<std::string> Requests() const;

 private:
  void Serve();

  std::string m_reply;
  bool m_hold;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  std::uint16_t m_port = 0;
  mutable std::mutex m_lock;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};

}  // namespace testing_support
