/*
 * Provides the shared-pool document, the base record with its key filter, and the conversion that
 * puts a record's value at a document root and writes it as text.
 */
#include "common/JSONStruct.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

CJsonDocument::CJsonDocument()
    : m_pAllocator(std::make_shared<JsonAllocator>()), m_doc(m_pAllocator.get()) {}

IJSONStruct::IJSONStruct(std::shared_ptr<JsonAllocator> allocator)
    : m_pAllocator(allocator ? std::move(allocator) : std::make_shared<JsonAllocator>()) {}

bool IJSONStruct::IsKeyWritten(std::string_view key) const {
  const bool listed = m_setKeys.find(key) != m_setKeys.end();
  // With an empty set, exclude mode writes every key and only mode writes none.
  return m_nFilterMode == kFilter_Only ? listed : !listed;
}

std::string ToJsonText(IJSONStruct& record, CJsonDocument& doc) {
  rapidjson::Value value = record.WriteJson();
  rapidjson::Document& root = doc.Doc();
  if (record.SharedAllocator().get() == &root.GetAllocator()) {
    // On the same pool the value's nodes already live in the document's allocator, so assigning
    // the root moves them without a copy.
    static_cast<rapidjson::Value&>(root) = value;  // moves
  } else {
    // Values of another pool would dangle once the record goes; the document gets a copy.
    root.CopyFrom(value, root.GetAllocator());
  }
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  root.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}
