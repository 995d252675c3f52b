/*
 * Strips the brace tags from a text and records styled stretches as byte ranges of the UTF-8
 * result. A stack keeps, for each open tag, the style in force before it. Text collects in
 * `pending` until a tag changes the style; flush then writes it out with the style it was read
 * under.
 */
#include "uikit/TextMarkup.h"

#include "platform/TextConvert.h"
#include "uikit/SkinValue.h"

namespace ui {
namespace {

struct Style {
  std::optional<Color> color;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool Plain() const { return !color && !bold && !italic && !underline; }
};

}  // namespace

MarkupText ParseMarkup(std::wstring_view source) {
  MarkupText out;
  std::vector<std::pair<wchar_t, Style>> stack;  // open tag letter and the style it set
  Style current;
  std::wstring pending;

  auto flush = [&]() {
    if (pending.empty()) {
      return;
    }
    const std::size_t begin = out.text.size();
    out.text += platform::WideToUtf8(pending);
    pending.clear();
    // Unstyled text gets no run, so there may be gaps between runs.
    if (!current.Plain()) {
      out.runs.push_back(
          {begin, out.text.size(), current.color, current.bold, current.italic, current.underline});
    }
  };

  std::size_t i = 0;
  while (i < source.size()) {
    if (source[i] != L'{') {
      pending.push_back(source[i++]);
      continue;
    }
    const std::size_t close = source.find(L'}', i + 1);
    if (close == std::wstring_view::npos) {
      pending.append(source.substr(i));
      break;
    }
    const std::wstring_view tag = source.substr(i + 1, close - i - 1);
    bool known = true;
    if (tag.size() >= 2 && tag[0] == L'/' &&
        (tag == L"/c" || tag == L"/b" || tag == L"/i" || tag == L"/u" || tag == L"/a")) {
      // Closes the innermost open tag of that letter; a stray close tag is dropped.
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->first == tag[1]) {
          flush();
          current = it->second;
          // Restores the style from before that tag and also closes every tag opened inside it: in
          // "{b}x{i}y{/b}z" the z is plain.
          stack.erase(std::next(it).base(), stack.end());
          break;
        }
      }
    } else if (tag == L"b" || tag == L"i" || tag == L"u" || tag == L"a" || tag.starts_with(L"a ")) {
      flush();
      stack.push_back({tag[0], current});
      current.bold |= tag == L"b";
      current.italic |= tag == L"i";
      // Both {u} and any {a ...} underline; nothing after "a " is read.
      current.underline |= tag != L"b" && tag != L"i";
    } else if (tag.starts_with(L"c ") || tag == L"c") {
      flush();
      stack.push_back({L'c', current});
      // A colour tag with a missing or malformed colour still pushes, so its {/c} pairs up, but it
      // keeps the current colour.
      if (auto color = ParseColor(tag.size() > 2 ? tag.substr(2) : std::wstring_view{})) {
        current.color = *color;
      }
    } else {
      known = false;
    }
    if (known) {
      i = close + 1;
    } else {
      // Only the brace becomes text; the tag's inner characters and its closing brace are then
      // read as ordinary text.
      pending.push_back(source[i++]);
    }
  }
  flush();
  return out;
}

}  // namespace ui
