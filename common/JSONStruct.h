// JSON records: small classes that map one plain data record onto a JSON object.
//
// A record class derives from IJSONStruct, is bound to one plain record (not owned) and
// either reads a JSON object into it (ReadJson) or builds a JSON value from it (WriteJson).
// The values it builds are allocated from the allocator it shares with the document they
// go into; the share is counted, so the pool lives while the record or the document holds
// it.
//
//   CJsonDocument doc;
//   CDownloaderGAJSONStruct record(info, doc.SharedAllocator());
//   std::string text = ToJsonText(record, doc);
//
// Threads: a record, its bound data and its document belong to one thread at a time.
// Nothing here logs or throws.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

using JsonAllocator = rapidjson::MemoryPoolAllocator<>;

// A RapidJSON document on a memory pool that records can share.
class CJsonDocument {
 public:
  CJsonDocument();
  CJsonDocument(const CJsonDocument&) = delete;
  CJsonDocument& operator=(const CJsonDocument&) = delete;

  rapidjson::Document& Doc() { return m_doc; }
  const rapidjson::Document& Doc() const { return m_doc; }
  const std::shared_ptr<JsonAllocator>& SharedAllocator() const { return m_pAllocator; }

 private:
  // Declared before the document: the pool outlives the values that point into it.
  std::shared_ptr<JsonAllocator> m_pAllocator;
  rapidjson::Document m_doc;
};

class IJSONStruct {
 public:
  // How the key set filters the keys that WriteJson writes.
  enum FilterMode : std::int32_t {
    kFilter_Exclude = 0,  // the set lists keys left out; every other key is written
    kFilter_Only = 1,     // the set lists the only keys written
  };

  explicit IJSONStruct(std::shared_ptr<JsonAllocator> allocator);
  virtual ~IJSONStruct() = default;
  IJSONStruct(const IJSONStruct&) = delete;
  IJSONStruct& operator=(const IJSONStruct&) = delete;

  // Fills the bound record from `object`. Members that are absent or of another type are
  // skipped; a value that is not an object reads nothing.
  virtual void ReadJson(const rapidjson::Value& object) = 0;
  // Builds a value from the bound record, allocated from SharedAllocator().
  virtual rapidjson::Value WriteJson() = 0;

  void SetFilterMode(FilterMode mode) { m_nFilterMode = mode; }
  FilterMode GetFilterMode() const { return m_nFilterMode; }
  void AddFilterKey(std::string key) { m_setKeys.insert(std::move(key)); }
  // Whether WriteJson writes a member named `key` under the filter mode and key set.
  bool IsKeyWritten(std::string_view key) const;

  const std::shared_ptr<JsonAllocator>& SharedAllocator() const { return m_pAllocator; }

 protected:
  JsonAllocator& Allocator() { return *m_pAllocator; }

 private:
  FilterMode m_nFilterMode = kFilter_Exclude;
  std::set<std::string, std::less<>> m_setKeys;
  std::shared_ptr<JsonAllocator> m_pAllocator;
};

// Runs the record's WriteJson, makes the value the root of `doc` and returns the document
// as UTF-8 text from RapidJSON's pretty writer (four blanks per level, default escaping).
std::string ToJsonText(IJSONStruct& record, CJsonDocument& doc);
