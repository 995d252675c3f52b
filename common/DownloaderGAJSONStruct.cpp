/*
 * Builds the analytics payload as a RapidJSON object tree from the bound info. Every string and
 * node is taken from the record's shared pool, so ToJsonText can move the tree into a document on
 * the same pool without copying it.
 */
#include "common/DownloaderGAJSONStruct.h"

namespace {

rapidjson::Value Text(const std::string& text, JsonAllocator& allocator) {
  return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

}  // namespace

rapidjson::Value CDownloaderGAJSONStruct::WriteJson() {
  JsonAllocator& allocator = Allocator();
  // Adds `value` under `key` when the filter lets the key through.
  const auto add = [&](rapidjson::Value& object, const char* key, rapidjson::Value value) {
    if (IsKeyWritten(key)) {
      object.AddMember(rapidjson::StringRef(key), value, allocator);
    }
  };

  rapidjson::Value root(rapidjson::kObjectType);
  add(root, "client_id", Text(m_info.clientId, allocator));

  rapidjson::Value uid(rapidjson::kObjectType);
  add(uid, "value", Text(m_info.userIdValue, allocator));
  rapidjson::Value properties(rapidjson::kObjectType);
  add(properties, "uid", std::move(uid));
  add(root, "user_properties", std::move(properties));

  rapidjson::Value events(rapidjson::kArrayType);
  // One element per event, appended in vector order; an empty vector still writes an empty
  // "events" array.
  for (const GAEvent& event : m_info.events) {
    rapidjson::Value params(rapidjson::kObjectType);
    add(params, "event_category", Text(event.category, allocator));
    add(params, "event_label", Text(event.label, allocator));
    add(params, "event_ip", Text(event.ip, allocator));
    rapidjson::Value element(rapidjson::kObjectType);
    add(element, "name", Text(event.name, allocator));
    add(element, "params", std::move(params));
    events.PushBack(element, allocator);
  }
  add(root, "events", std::move(events));
  return root;
}
