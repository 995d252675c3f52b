// Process-wide facts and settings of the platform HTTP layer. All functions are safe to
// call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::http {

// True when the environment names a proxy for outgoing HTTP or HTTPS traffic
// (http_proxy, https_proxy, HTTPS_PROXY, all_proxy or ALL_PROXY set and non-empty; the
// upper-case HTTP_PROXY is ignored, as the transfer library ignores it).
bool SystemUsesProxy();

// The extra PEM file of trusted authorities that new sessions add to the system store:
// the settings record's "TlsCaFile" unless a program set another (empty: none).
std::string DefaultExtraCaFile();
void SetDefaultExtraCaFile(std::string path);

// The total time limit of the setup's short requests (size query, redirect lookup,
// signature, country lookup), in milliseconds: 30000 unless a program set another (tests).
int ShortRequestDeadlineMs();
void SetShortRequestDeadlineMs(int ms);

// Process-wide connection options, kept as 32-bit values.
//   73: connections per HTTP/1.1 server, 74: connections per HTTP/1.0 server.
// Requests of this layer each use one connection of their own, so neither limit ever
// binds; the values are kept for the callers that set and read them.
inline constexpr std::uint32_t kOption_MaxConnsPerServer = 73;
inline constexpr std::uint32_t kOption_MaxConnsPer10Server = 74;

// Copies the option's value into `buffer`. `size` holds the buffer's size on entry and the
// value's size on return. A null buffer or one too small fails with
// kHttpError_InsufficientBuffer (the size is still set). `handle` must be null (the
// process scope); anything else fails with kHttpError_IncorrectHandleType. Unknown
// options fail with kHttpError_InvalidOption.
bool QueryOption(std::uint32_t option, void* buffer, std::uint32_t* size, const void* handle);
bool SetOption(std::uint32_t option, const void* buffer, std::uint32_t size, const void* handle);

// Redirections of connections, each "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT": a request
// for HOST:PORT connects to the other address instead, while the name, the Host header and
// the certificate check stay those of HOST. Only a program sets these (tests and local
// demos reach servers on unprivileged ports this way); no outside input does.
void SetConnectOverrides(std::vector<std::string> overrides);
std::vector<std::string> ConnectOverrides();

}  // namespace platform::http
