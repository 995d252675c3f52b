#include "common/AnalyticsSettings.h"

#include <charconv>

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
  if (doNotTrack != nullptr && *doNotTrack != '\0' && std::string_view(doNotTrack) != "0") {
    return "DO_NOT_TRACK is set";
  }
  if (settings.measurementId.empty()) {
    return "no measurement id in the settings";
  }
  return {};
}

std::string CollectUrl(const AnalyticsSettings& settings) {
  return "https://" + settings.collectHost +
         "/mp/collect?measurement_id=" + platform::PercentEncode(settings.measurementId) +
         "&api_secret=" + platform::PercentEncode(settings.apiSecret);
}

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

bool SplitHostPort(std::string_view text, std::uint16_t defaultPort, std::string& host,
                   std::uint16_t& port) {
  std::string_view name = text;
  std::string_view portText;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    name = text.substr(1, close - 1);
    const std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        return false;
      }
      portText = after.substr(1);
      if (portText.empty()) {
        return false;
      }
    }
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    name = text.substr(0, colon);
    portText = text.substr(colon + 1);
    if (portText.empty() || name.find(':') != std::string_view::npos) {
      return false;
    }
  }
  if (name.empty()) {
    return false;
  }
  std::uint16_t value = defaultPort;
  if (!portText.empty()) {
    unsigned parsed = 0;
    const auto [ptr, ec] =
        std::from_chars(portText.data(), portText.data() + portText.size(), parsed);
    if (ec != std::errc() || ptr != portText.data() + portText.size() || parsed == 0 ||
        parsed > 65535) {
      return false;
    }
    value = static_cast<std::uint16_t>(parsed);
  }
  host.assign(name);
  port = value;
  return true;
}
