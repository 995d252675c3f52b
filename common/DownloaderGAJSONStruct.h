// The analytics payload: one client, its user id and a list of events, written as the
// JSON object that the collection endpoint takes.
#pragma once

#include <string>
#include <vector>

#include "common/JSONStruct.h"

// One analytics event. All texts are UTF-8.
struct GAEvent {
  std::string name;
  std::string category;
  std::string label;
  std::string ip;  // the country code
};

struct DownloaderGAInfo {
  std::string clientId;
  std::string userIdValue;
  std::vector<GAEvent> events;
};

// Writes, in this order and each subject to the key filter (at every level):
//   "client_id": string,
//   "user_properties": { "uid": { "value": string } },
//   "events": [ { "name": string,
//                 "params": { "event_category", "event_label", "event_ip": strings } } ]
// with one element per event, in vector order. All strings are copied. ReadJson reads
// nothing.
class CDownloaderGAJSONStruct : public IJSONStruct {
 public:
  CDownloaderGAJSONStruct(const DownloaderGAInfo& info, std::shared_ptr<JsonAllocator> allocator)
      : IJSONStruct(std::move(allocator)), m_info(info) {}

  void ReadJson(const rapidjson::Value&) override {}
  rapidjson::Value WriteJson() override;

 private:
  const DownloaderGAInfo& m_info;
};
