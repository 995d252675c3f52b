#include <gtest/gtest.h>

#include "download/parsed_url.h"

namespace {

TEST(ParsedUrl, Placeholder) {
  EXPECT_EQ(dl::parsed_url("http://a/b").path(), "/b");
}

}  // namespace
