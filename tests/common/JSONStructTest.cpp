/*
 * Checks the JSON layer in two ways. CDownloaderGAJSONStruct must write a DownloaderGAInfo as
 * exact four-space-indented text, with filters that drop keys at any depth or keep only the listed
 * ones. ParseApiEnvelope must read a code, a message and an image list from a reply. Each case
 * builds a fresh CJsonDocument and record, so filter settings and allocator use never carry from
 * one case to the next. The parse cases start from code -1 and message "preset", so a field left
 * untouched shows that its member was not read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/DownloaderGAJSONStruct.h"
#include "common/ImageJSONStruct.h"

namespace {

// The client id and the uid carry the same string. The event's four fields appear, in order, as
// name, event_category, event_label and event_ip in the first expected payload.
const DownloaderGAInfo kOpenEvent{"5d1f6c1e-0c4b-4b52-9d0e-5f3a1c2b7e90",
                                  "5d1f6c1e-0c4b-4b52-9d0e-5f3a1c2b7e90",
                                  {{"Open_Downloader", "Downloader", "Windows 10 x64", "DE"}}};

// Whole strings are compared, so indentation, key order, escaping and the one-line "[]" for an
// empty event list all count.
TEST(DownloaderGAJSONStruct, WritesThePayloadByteForByte) {
  struct Case {
    const char* what;
    DownloaderGAInfo info;
    // Null means the record is written unfiltered. Otherwise it runs on the record before writing,
    // to set the mode and the keys.
    std::function<void(IJSONStruct&)> filter;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one event", kOpenEvent, nullptr,
       R"({
    "client_id": "5d1f6c1e-0c4b-4b52-9d0e-5f3a1c2b7e90",
    "user_properties": {
        "uid": {
            "value": "5d1f6c1e-0c4b-4b52-9d0e-5f3a1c2b7e90"
        }
    },
    "events": [
        {
            "name": "Open_Downloader",
            "params": {
                "event_category": "Downloader",
                "event_label": "Windows 10 x64",
                "event_ip": "DE"
            }
        }
    ]
})"},
      {"two events in order, escapes, UTF-8 kept",
       {"c\"1", "u\\2", {{"A", "x\ny", "ü東", ""}, {"B", "", "", "\x01"}}},
       nullptr,
       R"({
    "client_id": "c\"1",
    "user_properties": {
        "uid": {
            "value": "u\\2"
        }
    },
    "events": [
        {
            "name": "A",
            "params": {
                "event_category": "x\ny",
                "event_label": "ü東",
                "event_ip": ""
            }
        },
        {
            "name": "B",
            "params": {
                "event_category": "",
                "event_label": "",
                "event_ip": "\u0001"
            }
        }
    ]
})"},
      {"no events",
       {"c", "u", {}},
       nullptr,
       R"({
    "client_id": "c",
    "user_properties": {
        "uid": {
            "value": "u"
        }
    },
    "events": []
})"},
      {"excluded keys at any depth", kOpenEvent,
       [](IJSONStruct& r) {
         // Excluded keys match by name at any depth: user_properties at the root, event_label and
         // event_ip inside each event's params.
         r.AddFilterKey("user_properties");
         r.AddFilterKey("event_label");
         r.AddFilterKey("event_ip");
       },
       R"({
    "client_id": "5d1f6c1e-0c4b-4b52-9d0e-5f3a1c2b7e90",
    "events": [
        {
            "name": "Open_Downloader",
            "params": {
                "event_category": "Downloader"
            }
        }
    ]
})"},
      {"only the listed keys", kOpenEvent,
       [](IJSONStruct& r) {
         // In only mode a key survives just when it is listed. The events array and its objects
         // stay, name is kept, and params goes with every other key. An only set with no keys
         // leaves "{}".
         r.SetFilterMode(IJSONStruct::kFilter_Only);
         r.AddFilterKey("events");
         r.AddFilterKey("name");
       },
       R"({
    "events": [
        {
            "name": "Open_Downloader"
        }
    ]
})"},
      {"only, with an empty set", kOpenEvent,
       [](IJSONStruct& r) { r.SetFilterMode(IJSONStruct::kFilter_Only); }, "{}"},
  };
  for (const Case& c : cases) {
    // A new document per case keeps text from an earlier case out of the comparison.
    CJsonDocument doc;
    // The record allocates from the document's shared pool here, unlike the pool test below.
    CDownloaderGAJSONStruct record(c.info, doc.SharedAllocator());
    if (c.filter) {
      c.filter(record);
    }
    // ToJsonText fills the document from the record and returns its text. The case name is printed
    // on failure.
    EXPECT_EQ(ToJsonText(record, doc), c.expected) << c.what;
  }
}

TEST(DownloaderGAJSONStruct, DocumentOutlivesARecordOfAnotherPool) {
  CJsonDocument doc;
  std::string first;
  {
    // The record's own pool goes with it; the document must not point into it.
    CDownloaderGAJSONStruct record(kOpenEvent, nullptr);
    // The record is given nullptr as its allocator and writes into the document from its own pool.
    first = ToJsonText(record, doc);
  }
  // After the record and its pool are destroyed, the document must still be an object whose
  // strings read back.
  ASSERT_TRUE(doc.Doc().IsObject());
  EXPECT_EQ(std::string(doc.Doc()["events"][0]["name"].GetString()), "Open_Downloader");
  // A record on the document's shared allocator must give the same text, so the choice of pool
  // does not change the output.
  CDownloaderGAJSONStruct again(kOpenEvent, doc.SharedAllocator());
  EXPECT_EQ(ToJsonText(again, doc), first);
}

// A reply can be read partly: false comes only from text that does not parse, and members of the
// wrong type are skipped one by one.
TEST(ParseApiEnvelope, ReadsWhatItCanAndKeepsTheRest) {
  using Images = std::vector<std::pair<std::string, std::string>>;  // url, md5
  struct Case {
    const char* what;
    std::string reply;
    bool ok;
    int code;
    std::string message;
    // url and md5 pairs, in the order the list holds them.
    Images images;
  };
  // Two million bytes nesting arrays a million deep. The parse is expected to succeed, but a
  // non-object root leaves every field untouched.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  // The code is taken only when it is an integer that fits an int, so 1.0, 3000000000 and "1"
  // leave -1. The message is taken only when it is a string, and each member is read on its own.
  // Non-object list elements are skipped, and object elements give empty strings for a missing or
  // non-string url or md5. A list that is not an array, or data that is not an object, gives no
  // images. Text that is cut short or followed by more text fails.
  const std::vector<Case> cases = {
      {"full reply",
       R"({"code":1,"message":"ok","data":{"list":[{"url":"https://h/1.png","md5":"AB"},)"
       R"({"url":"https://h/2.png","md5":"cd","extra":7}]}})",
       true,
       1,
       "ok",
       {{"https://h/1.png", "AB"}, {"https://h/2.png", "cd"}}},
      {"floating-point code", R"({"code":1.0,"message":"m"})", true, -1, "m", {}},
      {"code beyond 32 bits", R"({"code":3000000000})", true, -1, "preset", {}},
      {"code as text", R"({"code":"1","message":7})", true, -1, "preset", {}},
      {"negative code", R"({"code":-7})", true, -7, "preset", {}},
      {"empty list", R"({"code":1,"message":"none","data":{"list":[]}})", true, 1, "none", {}},
      {"element with only md5",
       R"({"code":1,"data":{"list":[{"md5":"ff"}]}})",
       true,
       1,
       "preset",
       {{"", "ff"}}},
      {"members of other types",
       R"({"code":1,"data":{"list":[{"url":5,"md5":null},{}]}})",
       true,
       1,
       "preset",
       {{"", ""}, {"", ""}}},
      {"elements that are not objects",
       R"({"code":1,"data":{"list":[1,"x",null,[{"url":"in"}],true,{"url":"u"}]}})",
       true,
       1,
       "preset",
       {{"u", ""}}},
      {"list not an array", R"({"code":1,"data":{"list":{"url":"u"}}})", true, 1, "preset", {}},
      {"data not an object",
       R"({"code":1,"data":[{"list":[{"url":"u"}]}]})",
       true,
       1,
       "preset",
       {}},
      {"array at the root",
       R"([{"code":1,"data":{"list":[{"url":"u"}]}}])",
       true,
       -1,
       "preset",
       {}},
      {"a million levels deep", deep, true, -1, "preset", {}},
      {"not JSON", "<html>busy</html>", false, -1, "preset", {}},
      {"empty body", "", false, -1, "preset", {}},
      {"cut short", R"({"code":1,"data":{"list":[{"url":"u"})", false, -1, "preset", {}},
      {"text after the document", R"({"code":1} {"code":2})", false, -1, "preset", {}},
  };
  for (const Case& c : cases) {
    ApiResult result;
    // The presets make any unread member visible in the expectations.
    result.code = -1;
    result.message = "preset";
    std::vector<ImageInfo> images;
    // The return value says only whether the text parsed; it is not about which members were
    // found.
    EXPECT_EQ(ParseApiEnvelope(c.reply, result, images), c.ok) << c.what;
    EXPECT_EQ(result.code, c.code) << c.what;
    EXPECT_EQ(result.message, c.message) << c.what;
    Images got;
    for (const ImageInfo& image : images) {
      got.emplace_back(image.url, image.md5);
    }
    EXPECT_EQ(got, c.images) << c.what;
  }
}

// The parse appends: an entry already in the vector stays first, and a reply without code or
// message still succeeds.
TEST(ParseApiEnvelope, AppendsToTheImagesGiven) {
  ApiResult result;
  std::vector<ImageInfo> images{{"old", "00"}};
  ASSERT_TRUE(ParseApiEnvelope(R"({"data":{"list":[{"url":"new"}]}})", result, images));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].url, "old");
  EXPECT_EQ(images[1].url, "new");
}

}  // namespace
