// The carousel service's reply: an envelope of "code", "message" and "data", where "data"
// holds "list", an array of images with "url" and "md5".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/JSONStruct.h"

// One carousel image. Texts are UTF-8.
struct ImageInfo {
  std::string url;
  std::string md5;  // expected MD5 digest of the image file, hexadecimal, any case
};

struct ApiResult {
  std::int32_t code = 0;
  std::string message;
};

// Bound to one image: ReadJson takes "url" and "md5" when they are strings and ignores
// every other member. WriteJson gives an empty object.
class ImageInfoJSONStruct : public IJSONStruct {
 public:
  ImageInfoJSONStruct(ImageInfo& image, std::shared_ptr<JsonAllocator> allocator)
      : IJSONStruct(std::move(allocator)), m_image(image) {}

  void ReadJson(const rapidjson::Value& object) override;
  rapidjson::Value WriteJson() override { return rapidjson::Value(rapidjson::kObjectType); }

 private:
  ImageInfo& m_image;
};

// Bound to a list of images: ReadJson appends one image per element of the array "list",
// in order. Elements that are not objects are skipped; an object without usable members
// still gives an image (with empty texts). No array "list": nothing is read. WriteJson
// gives an empty object.
class ImageConfigInfoJSONStruct : public IJSONStruct {
 public:
  ImageConfigInfoJSONStruct(std::vector<ImageInfo>& images,
                            std::shared_ptr<JsonAllocator> allocator)
      : IJSONStruct(std::move(allocator)), m_images(images) {}

  void ReadJson(const rapidjson::Value& object) override;
  rapidjson::Value WriteJson() override { return rapidjson::Value(rapidjson::kObjectType); }

 private:
  std::vector<ImageInfo>& m_images;
};

// Reads a service reply. False when `text` is not one JSON document; `result` and `images`
// are then untouched. Otherwise true: an integer "code" within 32 bits replaces
// result.code, a string "message" replaces result.message, and an object "data" appends
// its images. Absent or mistyped members leave the out values as they were, so the caller
// presets the code it wants to see when the reply says nothing.
bool ParseApiEnvelope(const std::string& text, ApiResult& result, std::vector<ImageInfo>& images);
