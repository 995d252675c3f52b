// What the analytics needs from the settings record, and the decisions made from it alone:
// whether analytics runs at all, the collection address and its logged form, and the
// lookup host's name and port. Nothing here does I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class SettingsRecord;
}

struct AnalyticsSettings {
  std::string collectHost;    // "AnalyticsHost": a host name, "host:port" or "[v6]:port"
  std::string measurementId;  // "MeasurementId": empty turns analytics off
  std::string apiSecret;      // "ApiSecret"
  std::string lookupHost;     // "CountryLookupHost": as collectHost
  std::string lookupSecret;   // "LookupSecret"
  // The longest the country lookup may take, from the first step to the parsed reply.
  int lookupDeadlineMs = 15000;

  static AnalyticsSettings FromRecord(const platform::SettingsRecord& record);
};

// Why analytics is off, or empty text when it runs: off when the measurement id is empty
// or `doNotTrack` (the environment's DO_NOT_TRACK; null when unset) is set to anything but
// "" and "0". When off, nothing is sent or looked up, and the identifier is neither made
// nor read.
std::string AnalyticsOffReason(const AnalyticsSettings& settings, const char* doNotTrack);

// "https://" + host + "/mp/collect?measurement_id=" + id + "&api_secret=" + secret; the id
// and the secret are percent-encoded where they hold anything but letters, digits and
// "-._~".
std::string CollectUrl(const AnalyticsSettings& settings);

// `url` with the value of every query key `key` left out ("...&api_secret=" stays, the
// value goes), for the log.
std::string WithoutQueryValue(std::string_view url, std::string_view key);
