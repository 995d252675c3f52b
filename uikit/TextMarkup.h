// The inline markup of texts shown with showhtml: "{c #RRGGBB}...{/c}" colours a run,
// "{b}", "{i}", "{u}" make it bold, italic, underlined, "{a}...{/a}" marks a link
// (underlined). Tags nest. A brace sequence that is not a known tag stays as text, so
// ordinary braces in translations survive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/Geometry.h"

namespace ui {

struct MarkupRun {
  std::size_t begin = 0;  // byte offsets into MarkupText::text, half-open
  std::size_t end = 0;
  std::optional<Color> color;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

struct MarkupText {
  std::string text;             // UTF-8 without tags
  std::vector<MarkupRun> runs;  // only runs that carry some style, in text order
};

MarkupText ParseMarkup(std::wstring_view source);

}  // namespace ui
