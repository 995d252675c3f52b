/*
 * Checks SplitUrl case by case. Both outputs start as "<untouched>", so each case shows which
 * output the call wrote. Only an http or https prefix, in any letter case, is cut, and the split
 * is made at the first slash after it. An address with no slash after the host returns false with
 * only the host set. Any other address returns true with neither output written.
 */
#include <gtest/gtest.h>

#include "system/UrlSplit.h"

namespace {

TEST(SplitUrl, SplitsAfterTheSchemeAtTheFirstSlash) {
  struct Case {
    std::wstring address;
    bool result;
    std::wstring host;  // "<untouched>" when the output must keep its old value
    std::wstring path;
  } cases[] = {
      {L"http://dl.example.com/setup/v2.exe", true, L"dl.example.com", L"setup/v2.exe"},
      {L"https://dl.example.com:8443/a?b=c", true, L"dl.example.com:8443", L"a?b=c"},
      // Only the leading prefix goes; the second address stays in the path.
      {L"https://r.example.com/go?to=http://other.example.com/x", true, L"r.example.com",
       L"go?to=http://other.example.com/x"},
      {L"http://host/", true, L"host", L""},
      {L"https://host.only", false, L"host.only", L"<untouched>"},
      {L"https://", false, L"", L"<untouched>"},
      {L"ftp://host/file", true, L"<untouched>", L"<untouched>"},
      {L"HTTPS://Host/file", true, L"Host", L"file"},
      {L"hTtP://host/file", true, L"host", L"file"},
      {L"host/file", true, L"<untouched>", L"<untouched>"},
      {L"", true, L"<untouched>", L"<untouched>"},
  };
  for (const auto& c : cases) {
    std::wstring host = L"<untouched>";
    std::wstring path = L"<untouched>";
    EXPECT_EQ(SplitUrl(c.address, host, path), c.result) << c.address;
    EXPECT_EQ(host, c.host) << c.address;
    EXPECT_EQ(path, c.path) << c.address;
  }
}

}  // namespace
