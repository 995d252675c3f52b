/*
 * Implements the blocking HttpRequest on top of libcurl's multi interface, with one easy handle
 * per request that Send creates and every later hop reuses. Each public call checks the request's
 * State, then runs Drive, which turns the multi handle until a condition holds. The static
 * callbacks OnHeader, OnBody, OnProgress and OnConnected fill the Impl fields that those
 * conditions and the reads look at. Redirections are not left to the library: ReceiveResponse asks
 * NextHop for a target and restarts the same handle through Start. Body bytes wait in Impl::buffer
 * until Read takes them, and the transfer is paused while too many wait.
 */
#include "platform/http/HttpRequest.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/SafeFiles.h"
#include "platform/TextConvert.h"
#include "platform/TextTools.h"
#include "platform/http/HttpEnvironment.h"
#include "platform/http/HttpError.h"
#include "platform/http/ProxyResolver.h"

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;

// NextHop checks this before `redirects` is raised, so ten redirections are followed and the
// eleventh redirect response fails the request.
constexpr int kMaxRedirects = 10;
// The longest single wait in Drive, so the total deadline and the idle limit are checked at least
// every 200 ms even while no socket wakes the poll.
constexpr int kPollSliceMs = 200;
// A trust file is a PEM bundle; the system's whole bundle is a few hundred KiB.
constexpr std::size_t kCaFileLimit = 4 << 20;

// libcurl must be initialised before any handle is made; call_once runs it exactly once, whichever
// thread builds the first request.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Any libcurl code not listed here, including send and receive failures, becomes
// kHttpError_ConnectionError.
int MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return kHttpError_None;
    case CURLE_URL_MALFORMAT:
      return kHttpError_InvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return kHttpError_NameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kHttpError_CannotConnect;
    case CURLE_UNSUPPORTED_PROTOCOL:  // requests are http or https: the reply is at fault
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return kHttpError_InvalidServerResponse;
    case CURLE_OPERATION_TIMEDOUT:
      return kHttpError_Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return kHttpError_SecureFailure;
    case CURLE_OUT_OF_MEMORY:
      return kHttpError_NotEnoughMemory;
    case CURLE_ABORTED_BY_CALLBACK:
      return kHttpError_OperationCancelled;
    case CURLE_TOO_MANY_REDIRECTS:
      return kHttpError_RedirectFailed;
    default:
      return kHttpError_ConnectionError;
  }
}

// CR and LF are in the set, so header lines handed over by libcurl lose their line ending here.
std::string_view Trim(std::string_view text) {
  return platform::Trim(text, " \t\r\n");
}

// The host as it goes into a URL: IPv6 literals get brackets; anything that is not a plain
// name or address (a port, user information, a path) is rejected.
bool HostForUrl(const std::string& host, std::string& out) {
  // An IPv6 literal contains colons, which the character check below refuses, so it is recognised
  // first: "::1" becomes "[::1]".
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    out = "[" + host + "]";
    return true;
  }
  for (const char c : host) {
    const auto u = static_cast<unsigned char>(c);
    // Refuses control characters, space, DEL and URL delimiters; "host:8080" and "user@host" both
    // fail.
    if (u <= 0x20 || u == 0x7f || std::strchr(":@/\\?#[]", c) != nullptr) {
      return false;
    }
  }
  out = host;
  // An empty host fails as well.
  return !host.empty();
}

// Names in the reserved "invalid" domain never exist, so they are refused without asking a
// resolver: a build whose hosts are left on that domain sends nothing anywhere.
bool IsInvalidDomain(std::string_view host) {
  // A fully qualified name such as "x.invalid." loses its final dot first.
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
  }
  constexpr std::string_view kTld = "invalid";
  if (host.size() < kTld.size() || !EqualsNoCase(host.substr(host.size() - kTld.size()), kTld)) {
    return false;
  }
  // "foo.invalid" and "INVALID" match; "notinvalid" does not, because the character before the
  // suffix is 'n' and not a dot.
  return host.size() == kTld.size() || host[host.size() - kTld.size() - 1] == '.';
}

// Only these statuses can be followed; 300 and 304 are always final.
bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Holds the request's settings copied at construction, the libcurl handles and the state of the
// current transfer, which Start resets for each hop.
struct HttpRequest::Impl {
  // Send moves kCreated to kSent and ReceiveResponse moves kSent to kResponse; Abandon, or a bad
  // host in Send, moves any state to kFailed.
  enum class State {
    kCreated,   // set up; header lines may still be added
    kSent,      // connected, the request is on its way
    kResponse,  // the final response head is in; the body may be read
    kFailed,    // a step failed; the transfer is gone and every call fails
  };

  SessionOptions options;
  std::string host;
  std::uint16_t port = 0;
  bool secure = false;
  std::string method;
  std::string objectName;
  std::string body;
  std::vector<std::string> headerLines;
  State state = State::kCreated;

  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  // Whether `easy` is currently added to `multi`, which keeps Detach safe to call twice.
  bool attached = false;
  // Built once in Send and set again by every Start, because curl_easy_reset drops it from the
  // handle; freed only in the destructor.
  curl_slist* headerList = nullptr;
  curl_slist* connectTo = nullptr;
  // libcurl writes its detailed message here; Start empties it for each hop.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // Set by OnSslContext; AbandonWithResult prefers it to libcurl's own text.
  std::string caError;

  // One transfer; reset when a redirection starts the next.
  std::string url;
  std::string proxyUrl;  // empty: direct
  std::string proxyUser;
  std::string proxyPassword;
  int redirects = 0;
  bool connected = false;
  bool headComplete = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  // 0 until a head ends; then the code of the last head seen.
  int status = 0;
  std::string rawHead;
  std::vector<std::pair<std::string, std::string>> fields;
  // Unread body bytes are buffer[readPos, size()); OnBody compacts the consumed prefix away.
  std::string buffer;
  std::size_t readPos = 0;
  // Set when OnBody refused a chunk; Resume clears it.
  bool paused = false;
  // The last progress values seen, compared so that only a change counts as activity.
  curl_off_t uploaded = 0;
  curl_off_t downloaded = 0;
  // Drive measures the idle limit from this, or from the start of its wait if that is later.
  Clock::time_point lastActivity = Clock::now();
  // Stays at max when the session sets no total limit; Send sets it otherwise.
  Clock::time_point deadline = Clock::time_point::max();  // of the whole request

  // The easy handle leaves the multi handle before it is cleaned up, and the lists are freed only
  // after neither handle uses them.
  ~Impl() {
    Detach();
    if (easy != nullptr) {
      curl_easy_cleanup(easy);
    }
    if (multi != nullptr) {
      curl_multi_cleanup(multi);
    }
    curl_slist_free_all(headerList);
    curl_slist_free_all(connectTo);
  }

  std::size_t Available() const { return buffer.size() - readPos; }
  void Touch() { lastActivity = Clock::now(); }

  // Records the error but leaves the state alone, so a call made out of order does not end the
  // request.
  bool Fail(int code, std::string detail = {}) {
    SetLastError(code, std::move(detail));
    return false;
  }

  // Ends the request for good after a failure of the transfer.
  bool Abandon(int code, std::string detail = {}) {
    // Removing the handle stops the transfer; both handles stay allocated until destruction.
    Detach();
    state = State::kFailed;
    return Fail(code, std::move(detail));
  }

  // The detail comes from the CA file error, else libcurl's buffer, else the generic text of
  // `result`. A result of CURLE_OK here means the transfer ended without a complete head, which is
  // reported as a bad server reply.
  bool AbandonWithResult() {
    std::string detail = !caError.empty()      ? caError
                         : errorBuffer[0] != 0 ? std::string(errorBuffer)
                                               : std::string(curl_easy_strerror(result));
    const int code = result == CURLE_OK ? kHttpError_InvalidServerResponse : MapCurlError(result);
    if (result == CURLE_OK) {
      detail = "the connection ended before a response arrived";
    }
    return Abandon(code, std::move(detail));
  }

  void Detach() {
    if (attached) {
      curl_multi_remove_handle(multi, easy);
      attached = false;
    }
  }

  // libcurl calls this once for each head line, the status line and the blank line that ends the
  // head included, for every head of the transfer including interim 1xx ones. Returning anything
  // but `length` would abort the transfer.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Impl*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    self.Touch();
    if (self.headComplete) {
      return length;  // trailer fields after a chunked body
    }
    if (StartsWithNoCase(line, "HTTP/")) {
      // A new status line starts a new head, so after "100 Continue" only the real head's fields
      // and text remain.
      self.fields.clear();
      self.rawHead.clear();
      self.status = 0;
    } else if (Trim(line).empty()) {
      // A 100 head leaves headComplete false and waiting goes on; 200 or higher, or no code at
      // all, ends it. The blank line itself is not added to rawHead.
      long code = 0;
      curl_easy_getinfo(self.easy, CURLINFO_RESPONSE_CODE, &code);
      self.status = static_cast<int>(code);
      // An interim 1xx head is followed by the real one.
      self.headComplete = code >= 200 || code == 0;
      return length;
    } else if ((line[0] == ' ' || line[0] == '\t') && !self.fields.empty()) {
      // A folded line beginning with a space or tab continues the previous value, joined by one
      // space.
      self.fields.back().second += " ";
      self.fields.back().second += Trim(line);
    } else {
      const auto colon = line.find(':');
      // A line without a colon goes into rawHead but not into `fields`.
      if (colon != std::string_view::npos) {
        self.fields.emplace_back(std::string(Trim(line.substr(0, colon))),
                                 std::string(Trim(line.substr(colon + 1))));
      }
    }
    // Every kept line ends in CRLF, whatever ending the server used.
    self.rawHead += Trim(line);
    self.rawHead += "\r\n";
    return length;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Impl*>(user);
    const std::size_t length = size * count;
    // Returning CURL_WRITEFUNC_PAUSE makes libcurl keep this chunk and hand it over again after
    // Resume, so nothing is lost. The check comes before the append, so the unread part can exceed
    // the limit by one chunk: with 70000 bytes unread and a 65536 limit, the next chunk pauses the
    // transfer.
    if (self.Available() >= kBodyBufferLimit) {
      self.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // Once everything is read the buffer empties; once 64 KiB or more have been read, that prefix
    // is erased, so the consumed part never grows without bound.
    if (self.readPos > 0 && self.readPos == self.buffer.size()) {
      self.buffer.clear();
      self.readPos = 0;
    } else if (self.readPos >= kBodyBufferLimit) {
      self.buffer.erase(0, self.readPos);
      self.readPos = 0;
    }
    self.buffer.append(data, length);
    self.Touch();
    return length;
  }

  // libcurl calls this often even when nothing moves; only a change of the byte counts touches
  // lastActivity, so the idle limit measures real progress. Returning 0 lets the transfer go on.
  static int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& self = *static_cast<Impl*>(user);
    if (dlnow != self.downloaded || ulnow != self.uploaded) {
      self.downloaded = dlnow;
      self.uploaded = ulnow;
      self.Touch();
    }
    return 0;
  }

  // libcurl calls this once the connection is ready, before the request goes out; from then on
  // Drive applies the idle limit. Returning CURL_PREREQFUNC_OK lets the request proceed.
  static int OnConnected(void* user, char*, char*, int, int) {
    auto& self = *static_cast<Impl*>(user);
    self.connected = true;
    self.Touch();
    return CURL_PREREQFUNC_OK;
  }

  // Adds the extra trusted authorities to the store the handshake verifies against. Only a
  // regular file of bounded size is read: a FIFO or device would block the request.
  static CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
    auto& self = *static_cast<Impl*>(user);
    std::string pem;
    // Each way the read can fail gets its own text in caError, and the handshake fails with
    // CURLE_SSL_CACERT_BADFILE.
    const ReadLimited read = ReadRegularFile(self.options.extraCaFile, kCaFileLimit, pem);
    if (read != ReadLimited::kOk) {
      const std::string& path = self.options.extraCaFile;
      self.caError = read == ReadLimited::kNotRegular
                         ? "the CA file " + path + " is not a regular file"
                     : read == ReadLimited::kTooLarge ? "the CA file " + path + " is too large"
                                                      : "cannot read the CA file " + path;
      return CURLE_SSL_CACERT_BADFILE;
    }
    // The int cast cannot overflow, since `pem` holds at most 4 MiB.
    BIO* file = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (file == nullptr) {
      self.caError = "cannot read the CA file " + self.options.extraCaFile;
      return CURLE_SSL_CACERT_BADFILE;
    }
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    int found = 0;
    // Reading ends at the first block that is no certificate; that last failed read leaves an
    // entry in OpenSSL's error queue for this thread, which the ERR_clear_error below removes.
    while (X509* cert = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(store, cert);  // a certificate already present is no error
      X509_free(cert);
      ++found;
    }
    ERR_clear_error();
    BIO_free(file);
    // A file without any certificate fails the handshake rather than being ignored.
    if (found == 0) {
      self.caError = "no certificate in the CA file " + self.options.extraCaFile;
      return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
  }

  // HEAD asks for no body, and GET without a body is a plain GET. POST, or any method with a body,
  // sends the body, and any method but POST also names itself: PUT with a body becomes post fields
  // plus "PUT", DELETE without a body only "DELETE". The size is set before the copy so the copy
  // uses it and a body may contain NUL bytes.
  void ApplyMethod() {
    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      return;
    }
    if (method == "GET" && body.empty()) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      return;
    }
    if (method == "POST" || !body.empty()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    if (method != "POST") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  }

  // The proxy is always set explicitly, so the transfer library never reads the
  // environment on its own: direct, or the HTTP proxy of the setup's decision.
  void ApplyProxy() {
    // The proxy is resolved again for every hop, since a redirection can lead to another host.
    proxyUrl.clear();
    proxyUser.clear();
    proxyPassword.clear();
    if (options.proxy != ProxyMode::kNone) {
      const ProxyDecision decision = ResolveProxy(url);
      if (decision.proxy) {
        const ProxyServer& server = *decision.proxy;
        const bool v6 = server.host.find(':') != std::string::npos;
        proxyUrl = "http://" + (v6 ? "[" + server.host + "]" : server.host) + ":" +
                   std::to_string(server.port);
        proxyUser = server.user;
        proxyPassword = server.password;
      }
    }
    // An empty string means no proxy at all.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxyUrl.c_str());
    if (!proxyUrl.empty() && !proxyUser.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
      // Proxy credentials are only offered with Basic authentication.
      curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
  }

  // Sets the handle up for one transfer to `target` and starts it.
  bool Start(const std::string& target) {
    // curl_easy_reset clears every option, callbacks and lists included, so all of them are set
    // again below along with the fields of the transfer.
    Detach();
    curl_easy_reset(easy);
    url = target;
    connected = headComplete = done = paused = false;
    result = CURLE_OK;
    status = 0;
    rawHead.clear();
    fields.clear();
    buffer.clear();
    readPos = 0;
    uploaded = downloaded = 0;
    errorBuffer[0] = 0;
    caError.clear();
    Touch();

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals, which would affect other threads of the program.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirections are followed by ReceiveResponse through NextHop, so the policy, the downgrade
    // check, the limit and a new proxy decision apply to each hop.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The proxy's reply to CONNECT does not reach OnHeader, so only the server's head is parsed.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // Without this, OnProgress is never called.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.timeouts.connectMs));
    if (deadline != Clock::time_point::max()) {
      // Each transfer of the request (a redirection starts a new one) gets what is left.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        return Abandon(kHttpError_Timeout, "the request took longer than " +
                                               std::to_string(options.timeouts.totalMs) + " ms");
      }
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.extraCaFile.empty()) {
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Impl::OnSslContext);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    }
    if (!options.userAgent.empty()) {
      curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
    }
    ApplyProxy();
    ApplyMethod();
    // A handle that was never added leaves `attached` false, so Abandon's Detach does nothing.
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      return Abandon(kHttpError_InternalError, "cannot start the transfer");
    }
    attached = true;
    return true;
  }

  // Reads every queued message; only a completed transfer of this handle sets `done` and `result`.
  void CollectDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        done = true;
        result = message->data.result;
      }
    }
  }

  // Runs the transfer until `ready()` holds or it is done. Once connected, `idleLimitMs`
  // (0: none) bounds the time without progress, counted from the start of this wait; before
  // that only the connect timeout applies. Fails only when the idle limit ran out.
  template <typename Ready>
  bool Drive(Ready ready, int idleLimitMs) {
    const Clock::time_point waitStart = Clock::now();
    for (;;) {
      int running = 0;
      // Does the pending network work; the callbacks run inside this call.
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        return Abandon(kHttpError_InternalError, "the transfer engine failed");
      }
      CollectDone();
      // A finished transfer also returns true, whether it succeeded or not; callers look at
      // `result`.
      if (done || ready()) {
        return true;
      }
      int waitMs = kPollSliceMs;
      const auto now = Clock::now();
      if (now >= deadline) {
        return Abandon(kHttpError_Timeout, "the request took longer than " +
                                               std::to_string(options.timeouts.totalMs) + " ms");
      }
      if (deadline != Clock::time_point::max()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // The extra millisecond makes the poll wake just after the deadline, so the check above
        // ends the request.
        waitMs = static_cast<int>(std::min<long long>(waitMs, left.count() + 1));
      }
      if (connected && idleLimitMs > 0) {
        // Activity before this wait does not count: with a 30000 ms limit, a body left unread for
        // minutes is not failed the moment the next read starts.
        const auto since = std::max(waitStart, lastActivity);
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
        if (idle >= idleLimitMs) {
          return Abandon(kHttpError_Timeout,
                         "no progress for " + std::to_string(idleLimitMs) + " ms");
        }
        // The wait never runs past the remaining idle time.
        waitMs = static_cast<int>(std::min<long long>(waitMs, idleLimitMs - idle));
      }
      curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
  }

  // QueryDataAvailable calls this only with nothing unread, so the chunk libcurl delivers again on
  // resume is always accepted by OnBody.
  bool Resume() {
    if (!paused) {
      return true;
    }
    paused = false;
    if (curl_easy_pause(easy, CURLPAUSE_CONT) != CURLE_OK) {
      return Abandon(kHttpError_ConnectionError, "cannot resume the transfer");
    }
    return true;
  }

  // The redirection target to follow now, or empty when this response is the final one.
  bool NextHop(std::string& target) {
    target.clear();
    if (options.redirects != RedirectPolicy::kFollow || !IsRedirectStatus(status)) {
      return true;
    }
    char* location = nullptr;
    // libcurl still works out the absolute target of a Location field although it follows nothing
    // itself.
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (location == nullptr) {
      return true;
    }
    const std::string next = location;
    const bool nextSecure = StartsWithNoCase(next, "https://");
    if (!nextSecure && !StartsWithNoCase(next, "http://")) {
      return true;  // another scheme: the caller sees the redirection itself
    }
    if (StartsWithNoCase(url, "https://") && !nextSecure) {
      return true;  // never from TLS down to clear text
    }
    if (redirects >= kMaxRedirects) {
      return Abandon(kHttpError_RedirectFailed, "more than 10 redirections");
    }
    target = next;
    return true;
  }
};

// Copies the connection's options, host and port, so the request does not depend on the connection
// afterwards. Nothing is contacted and no handle exists until Send; an empty method becomes "GET".
HttpRequest::HttpRequest(const HttpConnection& connection, std::string method,
                         std::string objectName, bool secure)
    : m_impl(std::make_unique<Impl>()) {
  GlobalInit();
  Impl& d = *m_impl;
  d.options = connection.Options();
  d.host = connection.Host();
  d.port = connection.Port();
  d.secure = secure;
  d.method = method.empty() ? "GET" : std::move(method);
  d.objectName = std::move(objectName);
}

HttpRequest::~HttpRequest() = default;

// All lines are checked before any is stored, so a failing call changes nothing: "A: 1\r\nB" fails
// on "B" and "A" is not added. A failure records the error but leaves the request usable.
bool HttpRequest::AddHeaders(std::string_view lines, bool replace) {
  Impl& d = *m_impl;
  if (d.state != Impl::State::kCreated) {
    return d.Fail(kHttpError_IncorrectHandleState, "headers are added before sending");
  }
  std::vector<std::string> parsed;
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    // Splitting is on LF; Trim then removes the CR of a CRLF ending.
    const std::string_view line = Trim(lines.substr(0, end));
    lines = end == std::string_view::npos ? std::string_view{} : lines.substr(end + 1);
    if (line.empty()) {
      continue;
    }
    const auto colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos ||
        line.find_first_of("\r\n") != std::string_view::npos) {
      return d.Fail(kHttpError_InvalidParameter, "not a header line: " + std::string(line));
    }
    parsed.emplace_back(line);
  }
  for (const std::string& line : parsed) {
    const std::string_view name = Trim(std::string_view(line).substr(0, line.find(':')));
    if (replace) {
      // Earlier lines of this same call are removed too: "A: 1\nA: 2" with `replace` leaves only
      // "A: 2".
      std::erase_if(d.headerLines, [&](const std::string& existing) {
        return EqualsNoCase(Trim(std::string_view(existing).substr(0, existing.find(':'))), name);
      });
    }
    d.headerLines.push_back(line);
  }
  return true;
}

bool HttpRequest::Send(std::string_view body) {
  Impl& d = *m_impl;
  if (d.state != Impl::State::kCreated) {
    return d.Fail(kHttpError_IncorrectHandleState, "the request was sent already");
  }
  std::string host;
  // A bad host fails the request for good before any handle exists.
  if (!HostForUrl(d.host, host) || IsInvalidDomain(d.host)) {
    d.state = Impl::State::kFailed;
    return d.Fail(kHttpError_NameNotResolved, "'" + d.host + "' is not a server name");
  }
  d.body = std::string(body);
  // The total limit counts from here, so connecting and every hop fall under it.
  if (d.options.timeouts.totalMs > 0) {
    d.deadline = Clock::now() + std::chrono::milliseconds(d.options.timeouts.totalMs);
  }
  d.easy = curl_easy_init();
  d.multi = curl_multi_init();
  if (d.easy == nullptr || d.multi == nullptr) {
    // No handle was added yet, so Abandon's Detach does nothing; the destructor frees whichever
    // handle was made.
    return d.Abandon(kHttpError_NotEnoughMemory);
  }
  bool hasExpect = false;
  for (const std::string& line : d.headerLines) {
    hasExpect = hasExpect || StartsWithNoCase(line, "Expect:");
    d.headerList = curl_slist_append(d.headerList, line.c_str());
  }
  if (!hasExpect) {
    // Send a body at once instead of waiting for "100 Continue" first.
    d.headerList = curl_slist_append(d.headerList, "Expect:");
  }
  for (const std::string& entry : ConnectOverrides()) {
    d.connectTo = curl_slist_append(d.connectTo, entry.c_str());
  }
  const std::string target = std::string(d.secure ? "https://" : "http://") + host + ":" +
                             std::to_string(d.port) + "/" + EscapeRequestTarget(d.objectName);
  if (!d.Start(target)) {
    return false;
  }
  // Sending counts as finished once the head has already come, or once connected and all body
  // bytes are uploaded; with an empty body the second part holds as soon as the connection is
  // ready.
  const auto sent = [&d] {
    return d.headComplete || (d.connected && d.uploaded >= static_cast<curl_off_t>(d.body.size()));
  };
  // `sendMs` bounds each stretch without progress, not the whole send.
  if (!d.Drive(sent, d.options.timeouts.sendMs)) {
    return false;
  }
  // A failure after the response head arrived belongs to the body and is reported by reads.
  if (d.done && d.result != CURLE_OK && !d.headComplete) {
    return d.AbandonWithResult();
  }
  d.state = Impl::State::kSent;
  return true;
}

// Each pass of the loop waits for one head and either returns it as final or starts the next hop.
bool HttpRequest::ReceiveResponse() {
  Impl& d = *m_impl;
  if (d.state != Impl::State::kSent) {
    return d.Fail(kHttpError_IncorrectHandleState, "the request has not been sent");
  }
  for (;;) {
    if (!d.Drive([&d] { return d.headComplete; }, d.options.timeouts.receiveMs)) {
      return false;
    }
    // Drive returned without a head, so the transfer has ended.
    if (!d.headComplete) {
      return d.AbandonWithResult();
    }
    std::string next;
    if (!d.NextHop(next)) {
      return false;
    }
    if (next.empty()) {
      d.state = Impl::State::kResponse;
      return true;
    }
    ++d.redirects;
    // 307 and 308 keep method and body; 303 makes any method but HEAD a GET, and 301 or 302 do so
    // only for POST. POST answered by 302 becomes GET without a body, while PUT answered by 302
    // stays PUT with its body.
    const bool keepsMethod = d.status == 307 || d.status == 308;
    if (!keepsMethod && d.method != "HEAD" && (d.status == 303 || d.method == "POST")) {
      d.method = "GET";
      d.body.clear();
    }
    // The hop reuses the handle and header list, and `redirects` is never reset, so the limit
    // counts over the whole request.
    if (!d.Start(next)) {
      return false;
    }
  }
}

// Does not check the state: 0 before a head has ended, and after a failure whatever the last head
// set.
int HttpRequest::StatusCode() const {
  return m_impl->status;
}

bool HttpRequest::QueryHeader(std::string_view name, std::string& value) const {
  const Impl& d = *m_impl;
  if (d.state != Impl::State::kResponse) {
    SetLastError(kHttpError_IncorrectHandleState, "no response has been received");
    return false;
  }
  // The first field of that name wins, and only fields of the final head are searched.
  for (const auto& [fieldName, fieldValue] : d.fields) {
    if (EqualsNoCase(fieldName, name)) {
      value = fieldValue;
      return true;
    }
  }
  // The detail names the header that was missing.
  SetLastError(kHttpError_HeaderNotFound, std::string(name));
  return false;
}

bool HttpRequest::QueryContentLength(std::uint64_t& length) const {
  std::string text;
  if (!QueryHeader("Content-Length", text)) {
    return false;
  }
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts neither a sign nor spaces, and the value was already trimmed: "1024" gives
  // 1024, while "1,024", "-1" or "12 34" fail.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    SetLastError(kHttpError_InvalidServerResponse, "Content-Length: " + text);
    return false;
  }
  length = value;
  return true;
}

std::string HttpRequest::RawHeaders() const {
  return m_impl->rawHead;
}

// The address of the last hop started, so it is empty before Send.
std::string HttpRequest::EffectiveUrl() const {
  return m_impl->url;
}

bool HttpRequest::QueryDataAvailable(std::size_t& bytes) {
  Impl& d = *m_impl;
  if (d.state != Impl::State::kResponse) {
    return d.Fail(kHttpError_IncorrectHandleState, "no response has been received");
  }
  for (;;) {
    // Buffered bytes are handed out before an ended transfer is looked at, so data received before
    // a failure can still be read; the failure surfaces once the buffer is empty.
    if (d.Available() > 0) {
      bytes = d.Available();
      return true;
    }
    if (d.done) {
      if (d.result != CURLE_OK) {
        return d.AbandonWithResult();
      }
      bytes = 0;
      return true;
    }
    // A paused transfer delivers nothing, so it is resumed before waiting; Drive may also come
    // back because the transfer ended, which the next pass handles.
    if (!d.Resume() || !d.Drive([&d] { return d.Available() > 0; }, d.options.timeouts.receiveMs)) {
      return false;
    }
  }
}

// Fails exactly when QueryDataAvailable fails. With `size` 0 it still waits for data and reports 0
// bytes; after the end of the body every call returns true with 0.
bool HttpRequest::Read(void* buffer, std::size_t size, std::size_t& bytesRead) {
  Impl& d = *m_impl;
  bytesRead = 0;
  std::size_t available = 0;
  if (!QueryDataAvailable(available)) {
    return false;
  }
  const std::size_t n = std::min(size, available);
  if (n > 0) {
    std::memcpy(buffer, d.buffer.data() + d.readPos, n);
    d.readPos += n;
  }
  bytesRead = n;
  return true;
}

}  // namespace platform::http
