/*
 * Reads the carousel service's JSON reply. The envelope parser fills the code and message and
 * passes the "data" object to the list reader. The list reader runs one image reader per element,
 * all on the document's shared allocator.
 */
#include "common/ImageJSONStruct.h"

namespace {

// The member `name` of `object` when it is a string.
const rapidjson::Value* StringMember(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  // Returns null when the member is absent or is not a string, so callers skip it with one test.
  return it != object.MemberEnd() && it->value.IsString() ? &it->value : nullptr;
}

std::string Text(const rapidjson::Value& value) {
  return std::string(value.GetString(), value.GetStringLength());
}

}  // namespace

void ImageInfoJSONStruct::ReadJson(const rapidjson::Value& object) {
  if (!object.IsObject()) {
    return;
  }
  if (const rapidjson::Value* url = StringMember(object, "url")) {
    m_image.url = Text(*url);
  }
  if (const rapidjson::Value* md5 = StringMember(object, "md5")) {
    m_image.md5 = Text(*md5);
  }
}

void ImageConfigInfoJSONStruct::ReadJson(const rapidjson::Value& object) {
  if (!object.IsObject()) {
    return;
  }
  const auto list = object.FindMember("list");
  if (list == object.MemberEnd() || !list->value.IsArray()) {
    return;
  }
  for (const rapidjson::Value& element : list->value.GetArray()) {
    if (!element.IsObject()) {
      continue;
    }
    ImageInfo image;
    // A temporary reader fills `image` in place before the image is moved into the list; an object
    // with neither field still appends an empty entry.
    ImageInfoJSONStruct(image, SharedAllocator()).ReadJson(element);
    m_images.push_back(std::move(image));
  }
}

bool ParseApiEnvelope(const std::string& text, ApiResult& result, std::vector<ImageInfo>& images) {
  CJsonDocument json;
  rapidjson::Document& doc = json.Doc();
  // The iterative parser keeps its nesting on the heap: a reply of a million "[" cannot
  // exhaust the thread's stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc.HasParseError()) {
    return false;
  }
  if (!doc.IsObject()) {
    // Valid JSON whose root is not an object still counts as success, with nothing read.
    return true;
  }
  const auto code = doc.FindMember("code");
  // IsInt holds only for integers that fit in 32 bits, so larger or fractional codes leave the
  // preset code.
  if (code != doc.MemberEnd() && code->value.IsInt()) {
    result.code = code->value.GetInt();
  }
  if (const rapidjson::Value* message = StringMember(doc, "message")) {
    result.message = Text(*message);
  }
  const auto data = doc.FindMember("data");
  if (data != doc.MemberEnd() && data->value.IsObject()) {
    ImageConfigInfoJSONStruct(images, json.SharedAllocator()).ReadJson(data->value);
  }
  return true;
}
