// The pieces of the country lookup that do no I/O: the request's time stamp and token, its
// header lines, and the reading of the reply.
//
// The service authenticates a request by "token": the MD5 digest (32 lower-case hexadecimal
// digits) of the Unix time in seconds, written as a signed 32-bit decimal number, followed
// by the lookup secret. "stime" is the time in milliseconds cut to its first 10 digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kLookupPath[] = "/api/tool/ip_info";
inline constexpr char kLookupUserAgent[] = "WinHTTP Example/1.0";
// The most of a reply that is read; a longer reply is not parsed.
inline constexpr std::size_t kLookupReplyLimit = 64 * 1024;

// The first 10 characters of the decimal milliseconds.
std::string LookupTimeStamp(std::int64_t unixMilliseconds);
std::string LookupToken(std::int64_t unixSeconds, std::string_view secret);
// "Content-Type: application/x-www-form-urlencoded\r\ntoken: <token>\r\nstime: <stamp>"
std::string LookupHeaderLines(const std::string& token, const std::string& stamp);

// The outcome of reading a reply; each failure has its own log line.
enum IpInfoOutcome {
  kIpInfo_Ok = 0,         // a JSON object with a "data" object (countryCode may be absent)
  kIpInfo_ParseError,     // not JSON: "FetchIp JSON parse error: %s" with the error number
  kIpInfo_NoData,         // root not an object or no "data": "FetchIp: Invalid JSON structure"
  kIpInfo_DataNotObject,  // "data" is no object: "FetchIp: data is not an object"
};

struct IpInfoReply {
  IpInfoOutcome outcome = kIpInfo_Ok;
  int parseError = 0;       // RapidJSON's error code for kIpInfo_ParseError
  bool hasCountry = false;  // "data" held a string "countryCode"
  std::string countryCode;
};

IpInfoReply ParseIpInfoReply(std::string_view text);
