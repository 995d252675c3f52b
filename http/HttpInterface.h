// The HTTP client family: one small interface, three interchangeable clients.
//
// A caller creates a client with CreateHttpClient (or constructs a concrete class), sets
// optional request fields and a progress sink, runs one operation at a time (send a request
// and get the body as text, fetch an address into a file or into a memory buffer), then
// reads StatusCode and LastError and releases the client.
//
//   CHttpSocket   (ISocketHttp  : IHttpBase)                 HTTP/1.1 over a plain TCP socket
//   CWininetHttp  (IWininetHttp : IHttpBase)                 the platform HTTP layer
//   CWinHttp      (IWinHttp     : IWininetHttp : IHttpBase)  the platform HTTP layer, with
//                                                            adjustable timeouts
//
// Contracts shared by every client:
// - A client is used by one thread at a time; different clients are independent.
// - No exception leaves an operation; failure is the result (false or empty text), with
//   LastError telling which step failed. LastError is set only by failures and never reset
//   by a later success. StatusCode is the status of the last response read.
// - Request fields stay for the life of the client and go with every later request.
// - The progress sink is called synchronously, on the thread of the operation.
// - FetchToBuffer hands over a buffer from the C heap (malloc); the caller frees it with
//   free(). On failure no buffer is handed over.
// - Narrow text (field names and values, bodies, narrow addresses) is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Where an operation failed. Each value says which step raises it.
enum HttpInterfaceError : int {
  kHttpErr_None = 0,          // initial value; never raised
  kHttpErr_Open = 1,          // a session or request cannot be opened, the response head does
                              // not arrive, or the socket client cannot connect (memory fetch)
  kHttpErr_Connect = 2,       // the connection to the server cannot be made
  kHttpErr_Send = 3,          // the request cannot be sent
  kHttpErr_Query = 4,         // Content-Length or the waiting byte count cannot be read
  kHttpErr_NotFound = 5,      // status 404 (socket client: 400)
  kHttpErr_BadUrl = 6,        // a fetch got an empty address (WinINet client)
  kHttpErr_CreateFile = 7,    // the target file cannot be created or opened
  kHttpErr_Incomplete = 8,    // the received size differs from the announced one, or reading
                              // the body fails
  kHttpErr_Resolve = 9,       // the host name cannot be resolved (socket client)
  kHttpErr_Socket = 10,       // a socket cannot be created or a receive fails or times out
  kHttpErr_Cancelled = 11,    // the progress sink asked to stop (socket client)
  kHttpErr_TooLarge = 12,     // the body of a memory fetch is outside its limit
  kHttpErr_BadHeader = 13,    // the response head has no end within its bound (socket client)
  kHttpErr_BadArgument = 14,  // Send got an empty address (WinINet client)
  kHttpErr_WriteFile = 15,    // writing a received chunk to the target file fails
};

enum HttpClientKind : int {
  kHttpKind_Socket = 0,   // CHttpSocket
  kHttpKind_WinInet = 1,  // CWininetHttp
  kHttpKind_WinHttp = 2,  // CWinHttp
};

// Send's method: 0 sends "GET", any other value "POST".
enum HttpMethod : int {
  kHttpMethod_Get = 0,
  kHttpMethod_Post = 1,
};

// The largest body a memory fetch accepts (a body of exactly this size is accepted).
inline constexpr std::uint32_t kHttpMemoryLimit = 8 * 1024 * 1024;

// Implemented by the caller; a client holds it without owning it.
class IHttpProgressSink {
 public:
  enum State : int {
    kProgress_Running = 0,  // a chunk arrived: total is the announced size, done the bytes so far
    kProgress_Failed = 1,   // the operation failed: total and done are 0
    kProgress_Done = 2,     // the whole body arrived
  };

  // `user` is the value given with SetProgressSink, handed back unchanged.
  virtual void OnProgress(std::uint32_t user, int state, double total, double done) = 0;
  // True asks a running fetch to stop. Only the socket client's FetchToFile asks, once
  // before every receive.
  virtual bool ShouldStop() = 0;

  virtual ~IHttpProgressSink() = default;
};

class IHttpBase {
 public:
  // Stores the sink (may be null) and the value handed back with every report.
  virtual void SetProgressSink(IHttpProgressSink* sink, std::uint32_t user) = 0;
  // GET `url` into the file `path` (created or truncated). True when the whole body is in
  // the file.
  virtual bool FetchToFile(std::wstring_view url, std::wstring_view path) = 0;
  // GET `url` into a new C-heap buffer of at most kHttpMemoryLimit bytes. On success
  // `buffer` and `length` receive it.
  virtual bool FetchToBuffer(std::wstring_view url, char*& buffer, std::uint32_t& length) = 0;
  // Destroys the client, closing whatever it still holds. Use ReleaseHttpClient for a
  // pointer that may be null.
  virtual void Release() = 0;
  virtual int LastError() = 0;
  // Adds a request field for every later request. Ignored when the name or the value is
  // empty; a field already present keeps its value.
  virtual void SetRequestField(std::string_view name, std::string_view value) = 0;
  // The status of the last response (redirects included), 0 before the first one.
  virtual int StatusCode() = 0;

 protected:
  ~IHttpBase() = default;
};

class ISocketHttp : public IHttpBase {
 public:
  // The numeric address (dotted IPv4, or IPv6 where the host has no IPv4 address) of the
  // last resolved server; empty before the first connection.
  virtual std::wstring ServerAddress() = 0;

 protected:
  ~ISocketHttp() = default;
};

class IWininetHttp : public IHttpBase {
 public:
  // Sends a GET (method 0) or POST (any other value) with `body` (sent as is, with its byte
  // length; empty: no body) and `headers`, complete header lines joined by "\r\n" (may be
  // empty). Returns the response body; empty text when the request fails, which the caller
  // tells by LastError and StatusCode.
  virtual std::string Send(std::wstring_view url, int method, std::string_view body,
                           std::wstring_view headers) = 0;
  virtual std::string Send(std::string_view url, int method, std::string_view body,
                           std::string_view headers) = 0;

 protected:
  ~IWininetHttp() = default;
};

class IWinHttp : public IWininetHttp {
 public:
  // Connect, send and receive timeouts in milliseconds (0: no limit); they apply from the
  // next operation on.
  virtual void SetTimeouts(int connectMs, int sendMs, int receiveMs) = 0;

 protected:
  ~IWinHttp() = default;
};

// Creates the client of `kind` (HttpClientKind) into `client`, owned by the caller and ended
// with Release. Any other kind stores null and returns false.
bool CreateHttpClient(int kind, IHttpBase** client);

// Release for a pointer that may be null (then nothing happens).
void ReleaseHttpClient(IHttpBase* client);

// Calls the sink's OnProgress when a sink is set.
inline void ReportProgress(IHttpProgressSink* sink, std::uint32_t user, int state, double total,
                           double done) {
  if (sink != nullptr) {
    sink->OnProgress(user, state, total, done);
  }
}
