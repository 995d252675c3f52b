/*
 * Reads the analytics fields from the settings record and, from them alone, decides whether
 * analytics is off, builds the collection address and strips query values from an address for
 * logging.
 */
#include "common/AnalyticsSettings.h"

#include "platform/Settings.h"
#include "platform/TextConvert.h"

AnalyticsSettings AnalyticsSettings::FromRecord(const platform::SettingsRecord& record) {
  AnalyticsSettings s;
  s.collectHost = record.Get("AnalyticsHost");
  s.measurementId = record.Get("MeasurementId");
  s.apiSecret = record.Get("ApiSecret");
  s.lookupHost = record.Get("CountryLookupHost");
  s.lookupSecret = record.Get("LookupSecret");
  return s;
}

std::string AnalyticsOffReason(const AnalyticsSettings& settings, const char* doNotTrack) {
  // Any non-empty value other than exactly "0" counts as set; e.g. "false" or "00" also turns
  // analytics off.
  if (doNotTrack != nullptr && *doNotTrack != '\0' && std::string_view(doNotTrack) != "0") {
    return "DO_NOT_TRACK is set";
  }
  if (settings.measurementId.empty()) {
    return "no measurement id in the settings";
  }
  return {};
}

std::string CollectUrl(const AnalyticsSettings& settings) {
  // The host is inserted as given, without encoding, so a "host:port" form passes through
  // unchanged.
  return "https://" + settings.collectHost +
         "/mp/collect?measurement_id=" + platform::PercentEncode(settings.measurementId) +
         "&api_secret=" + platform::PercentEncode(settings.apiSecret);
}

// Copies the query one &-separated pair at a time. A pair named `key` keeps its name and '=' but
// loses its value, e.g. "?a=1&api_secret=x" gives "?a=1&api_secret=". A pair without '=' is copied
// whole.
std::string WithoutQueryValue(std::string_view url, std::string_view key) {
  const auto query = url.find('?');
  if (query == std::string_view::npos) {
    return std::string(url);
  }
  std::string out(url.substr(0, query + 1));
  std::string_view rest = url.substr(query + 1);
  bool first = true;
  while (true) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (!first) {
      out += '&';
    }
    first = false;
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == key) {
      out.append(pair.substr(0, eq + 1));
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) {
      break;
    }
    rest = rest.substr(amp + 1);
  }
  return out;
}
