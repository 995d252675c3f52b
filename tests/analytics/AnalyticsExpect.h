// What the collection endpoint must receive, for the analytics tests.
#pragma once

#include <string>
#include <vector>

#include "tests/server/TestServer.h"

namespace analytics_test {

// The payload of one event, byte for byte, with the product's event category.
inline std::string Payload(const std::string& id, const std::string& event, const std::string& ip) {
  const std::string lines[] = {
      "{",
      "    \"client_id\": \"" + id + "\",",
      "    \"user_properties\": {",
      "        \"uid\": {",
      "            \"value\": \"" + id + "\"",
      "        }",
      "    },",
      "    \"events\": [",
      "        {",
      "            \"name\": \"" + event + "\",",
      "            \"params\": {",
      "                \"event_category\": \"Vexmora Voxalune (Windows version)\",",
      "                \"event_label\": \"" + id + "\",",
      "                \"event_ip\": \"" + ip + "\"",
      "            }",
      "        }",
      "    ]",
      "}",
  };
  std::string text;
  for (const std::string& line : lines) {
    text += text.empty() ? line : "\n" + line;
  }
  return text;
}

// The requests `server` received whose target starts with `path`, in order of arrival.
inline std::vector<testserver::Request> RequestsTo(const testserver::TestServer& server,
                                                   const std::string& path) {
  std::vector<testserver::Request> out;
  for (const auto& r : server.Requests()) {
    if (r.target.rfind(path, 0) == 0) {
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace analytics_test
