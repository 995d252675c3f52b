// What the client tests share: a sink that writes down every report, one fetch run into an
// outcome that a table row compares in one go, and a fixture with a plain server, a second
// plain server (absolute redirects) and a TLS server trusted through the test CA.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/HttpInterface.h"
#include "platform/http/HttpEnvironment.h"
#include "tests/server/TestServer.h"
#include "tests/support/TempDir.h"

namespace http_test {

// Reports as text: "R total/done", "D total/done", "F"; "?" for every ShouldStop call.
class RecordingSink : public IHttpProgressSink {
 public:
  static constexpr std::uint32_t kUser = 0x5eed;

  void OnProgress(std::uint32_t user, int state, double total, double done) override {
    if (user != kUser) {
      m_reports.push_back("wrong user value");
    }
    switch (state) {
      case kProgress_Running:
        m_reports.push_back("R " + Number(total) + "/" + Number(done));
        break;
      case kProgress_Done:
        m_reports.push_back("D " + Number(total) + "/" + Number(done));
        break;
      default:
        m_reports.push_back(total == 0 && done == 0 ? "F" : "F with sizes");
    }
  }
  bool ShouldStop() override {
    ++m_nAsked;
    return m_nAsked > m_nStopAfter;
  }

  // ShouldStop answers true from its (n+1)-th call on.
  void StopAfter(int n) { m_nStopAfter = n; }
  int Asked() const { return m_nAsked; }
  const std::vector<std::string>& Reports() const { return m_reports; }

 private:
  static std::string Number(double value) { return std::to_string(static_cast<long long>(value)); }
  std::vector<std::string> m_reports;
  int m_nAsked = 0;
  int m_nStopAfter = 1 << 30;
};

struct Outcome {
  bool ok = false;
  int error = 0;
  int status = 0;
  std::vector<std::string> reports;
  bool fileExists = false;
  std::string body;  // the file's bytes, or the buffer's
};

inline Outcome FetchFile(IHttpBase& client, const std::string& url,
                         const std::filesystem::path& file) {
  RecordingSink sink;
  client.SetProgressSink(&sink, RecordingSink::kUser);
  Outcome out;
  out.ok = client.FetchToFile(std::wstring(url.begin(), url.end()), file.wstring());
  client.SetProgressSink(nullptr, 0);
  out.error = client.LastError();
  out.status = client.StatusCode();
  out.reports = sink.Reports();
  out.fileExists = std::filesystem::exists(file);
  if (out.fileExists) {
    out.body = testing_support::ReadFileBytes(file);
  }
  return out;
}

inline Outcome FetchBuffer(IHttpBase& client, const std::string& url) {
  RecordingSink sink;
  client.SetProgressSink(&sink, RecordingSink::kUser);
  Outcome out;
  char* buffer = nullptr;
  std::uint32_t length = 0;
  out.ok = client.FetchToBuffer(std::wstring(url.begin(), url.end()), buffer, length);
  client.SetProgressSink(nullptr, 0);
  out.error = client.LastError();
  out.status = client.StatusCode();
  out.reports = sink.Reports();
  if (out.ok && buffer != nullptr) {
    out.body.assign(buffer, length);
  } else if (buffer != nullptr) {
    out.body = "buffer left behind";
  }
  std::free(buffer);
  return out;
}

// A server that keeps its answer coming a few bytes at a time, so that no idle limit ever
// fires: about `seconds` of header lines at 40 bytes a second, or (`inBody`) a short head
// and then about `seconds` of body.
inline testserver::Reply Trickling(int seconds, bool inBody) {
  const std::size_t bytes = static_cast<std::size_t>(seconds) * 40;
  std::string head = "HTTP/1.1 200 OK\r\n";
  std::string body = "ok";
  if (inBody) {
    body.assign(bytes, 'b');
  } else {
    while (head.size() < bytes) {
      head += "X-Pad: more\r\n";
    }
  }
  testserver::Reply reply;
  reply.raw = head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  reply.rateLimit = 40;
  return reply;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    platform::http::SetDefaultExtraCaFile(testserver::TestServer::CaFile());
  }
  void TearDown() override { platform::http::SetConnectOverrides({}); }

  testserver::TestServer m_server;
  testserver::TestServer m_other;
  testserver::TestServer m_tls{testserver::TestServer::Tls::kTrusted};
  testing_support::TempDir m_dir;
};

// One row of a FetchToFile table: the reply and what the client makes of it.
struct FileCase {
  const char* name;
  testserver::Reply reply;
  bool ok;
  int error;
  int status;
  std::vector<std::string> reports;
  const char* body;  // the file's bytes; nullptr: no file is left
};

// Serves each row's reply at "/case/<row>", fetches it with a fresh client into a file of
// its own and compares the outcome; `check` looks at the client afterwards.
template <typename Client>
void RunFileCases(testserver::TestServer& server, const testing_support::TempDir& dir,
                  const std::vector<FileCase>& cases,
                  const std::function<void(Client&)>& check = {}) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FileCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string target = "/case/" + std::to_string(i);
    server.Route(target, c.reply);
    Client client;
    const Outcome out = FetchFile(client, server.Url(target), dir / (std::to_string(i) + ".bin"));
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.reports, c.reports);
    EXPECT_EQ(out.fileExists, c.body != nullptr);
    if (c.body != nullptr) {
      EXPECT_EQ(out.body, c.body);
    }
    if (check) {
      check(client);
    }
  }
}

inline testserver::Reply WithoutLength(std::string body) {
  testserver::Reply reply = testserver::Text(std::move(body));
  reply.framing = testserver::Framing::kNone;
  reply.keepAlive = false;
  return reply;
}

inline testserver::Reply Short(std::string body, int dropAfter) {
  testserver::Reply reply = testserver::Text(std::move(body));
  reply.dropAfterBodyBytes = dropAfter;
  return reply;
}

}  // namespace http_test
