/*
 * Builds the parts of a country-lookup request and reads its reply, with no I/O. The parts are a
 * ten-character time stamp, an MD5 token over the seconds and a secret in lower-case hex, and the
 * header block that joins them; the parser turns the reply's JSON into an outcome and an optional
 * country code.
 */
#include "common/CountryLookup.h"

#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <memory>

#include "platform/TextTools.h"

std::string LookupTimeStamp(std::int64_t unixMilliseconds) {
  // For 1700000000123 the decimal text has 13 digits and the first 10 give 1700000000; a value
  // with fewer than 10 digits is returned whole.
  return std::to_string(unixMilliseconds).substr(0, 10);
}

std::string LookupToken(std::int64_t unixSeconds, std::string_view secret) {
  // The seconds are narrowed to a signed 32-bit value before they are written, so those digits are
  // what gets hashed.
  const std::string input =
      std::to_string(static_cast<std::int32_t>(unixSeconds)) + std::string(secret);
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int size = 0;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), input.data(), input.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) {
    // If the context cannot be made or any digest step fails, the token is empty rather than
    // partial.
    return {};
  }
  return platform::LowerHex(digest, size);
}

std::string LookupHeaderLines(const std::string& token, const std::string& stamp) {
  return "Content-Type: application/x-www-form-urlencoded\r\ntoken: " + token +
         "\r\nstime: " + stamp;
}

IpInfoReply ParseIpInfoReply(std::string_view text) {
  IpInfoReply reply;
  rapidjson::Document doc;
  // Iterative: a deeply nested reply costs heap, never stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc.HasParseError()) {
    reply.outcome = kIpInfo_ParseError;
    reply.parseError = static_cast<int>(doc.GetParseError());
    return reply;
  }
  if (!doc.IsObject() || !doc.HasMember("data")) {
    reply.outcome = kIpInfo_NoData;
    return reply;
  }
  const rapidjson::Value& data = doc["data"];
  if (!data.IsObject()) {
    reply.outcome = kIpInfo_DataNotObject;
    return reply;
  }
  const auto country = data.FindMember("countryCode");
  if (country != data.MemberEnd() && country->value.IsString()) {
    reply.hasCountry = true;
    reply.countryCode.assign(country->value.GetString(), country->value.GetStringLength());
  }
  return reply;
}
