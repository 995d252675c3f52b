// Prints what the language tables read from this executable's own resources.
#include <cstdio>

#include "common/LanguageManager.h"
#include "platform/ResourceBundle.h"
#include "platform/Settings.h"
#include "platform/TextConvert.h"

// Prints three lines, download=, carousel= and domain=, which the resource tests search for before
// and after they replace resources in a copy of this program.
int main() {
  LanguageManager manager;
  // The directory given to Init does not exist.
  manager.Init(L"/nonexistent/");
  std::printf("download=%s\n", platform::WideToUtf8(manager.GetDownloadUrl()).c_str());
  std::printf("carousel=%s\n", platform::WideToUtf8(manager.GetCarouselUrl()).c_str());
  // Printed as raw bytes, so a line ending stored in the resource shows in the output.
  const auto domain = platform::LoadOwnResource(platform::kResTypeData, 106);
  std::printf("domain=%s\n", std::string(domain.begin(), domain.end()).c_str());
  return 0;
}
