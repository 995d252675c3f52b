/*
 * Turns attribute text into colours, rectangles, sizes, flags, integers and image references
 * without throwing. Lists of numbers go through ParseInts and ParseInt, so a bad field reads as 0
 * and the other fields keep their places. ParseImageRef builds on ParseRect for its dest, source
 * and corner keys.
 */
#include "uikit/SkinValue.h"

#include <climits>
#include <cwctype>

#include "platform/TextTools.h"

namespace ui {
namespace {

std::optional<std::uint32_t> ParseHex(std::wstring_view digits) {
  // Eight hex digits fill exactly 32 bits, so the shifts below never lose bits.
  if (digits.empty() || digits.size() > 8) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (wchar_t c : digits) {
    int d;
    if (c >= L'0' && c <= L'9') {
      d = c - L'0';
    } else if (c >= L'a' && c <= L'f') {
      d = c - L'a' + 10;
    } else if (c >= L'A' && c <= L'F') {
      d = c - L'A' + 10;
    } else {
      return std::nullopt;
    }
    value = (value << 4) | static_cast<std::uint32_t>(d);
  }
  return value;
}

std::wstring_view Trim(std::wstring_view s) {
  return platform::Trim(s, L" \t\r\n\v\f");
}

std::vector<int> ParseInts(std::wstring_view text) {
  std::vector<int> values;
  std::size_t start = 0;
  // The `<=` condition also reads the field after a trailing comma: "" gives {0}, "1," gives {1,
  // 0}, and "1,2" gives {1, 2}.
  while (start <= text.size()) {
    std::size_t comma = text.find(L',', start);
    if (comma == std::wstring_view::npos) {
      comma = text.size();
    }
    values.push_back(ParseInt(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return values;
}

}  // namespace

std::optional<Color> ParseColor(std::wstring_view text) {
  text = Trim(text);
  if (text.starts_with(L"#")) {
    text.remove_prefix(1);
  } else if (text.starts_with(L"0x") || text.starts_with(L"0X")) {
    text.remove_prefix(2);
  } else {
    return std::nullopt;
  }
  if (text.size() != 6 && text.size() != 8) {
    return std::nullopt;
  }
  auto value = ParseHex(text);
  if (!value) {
    return std::nullopt;
  }
  // Six digits carry no alpha, so they are made opaque: "#336699" becomes 0xff336699.
  if (text.size() == 6) {
    *value |= 0xff000000u;
  }
  return Color{*value};
}

Rect ParseRect(std::wstring_view text) {
  auto v = ParseInts(text);
  // Short lists are padded with 0 and extra numbers are ignored: "1,2" gives {1, 2, 0, 0}.
  v.resize(4, 0);
  return {v[0], v[1], v[2], v[3]};
}

Size ParseSize(std::wstring_view text) {
  auto v = ParseInts(text);
  v.resize(2, 0);
  return {v[0], v[1]};
}

bool ParseBool(std::wstring_view text) {
  return platform::EqualsNoCase(Trim(text), L"true");
}

int ParseInt(std::wstring_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) {
    ++i;
  }
  bool negative = false;
  // Only one sign is read, so "--5" stops at the second '-' and gives 0.
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) {
    negative = text[i] == L'-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // Capping at INT_MAX + 1 keeps the accumulator from overflowing on long digit runs and still
    // lets "-2147483648" reach INT_MIN exactly. Positive values that large come back as INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) {
      value = static_cast<long long>(INT_MAX) + 1;
    }
  }
  if (negative) {
    value = -value;
  }
  if (value > INT_MAX) {
    return INT_MAX;
  }
  if (value < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(value);
}

ImageRef ParseImageRef(std::wstring_view text) {
  ImageRef ref;
  text = Trim(text);
  // Without any '=', the whole trimmed text is the file name, inner blanks included.
  if (text.find(L'=') == std::wstring_view::npos) {
    ref.file = std::wstring(text);
  } else {
    // key='value' pairs separated by blanks.
    std::size_t pos = 0;
    while (pos < text.size()) {
      while (pos < text.size() && std::iswspace(text[pos])) {
        ++pos;
      }
      const std::size_t eq = text.find(L'=', pos);
      if (eq == std::wstring_view::npos) {
        break;
      }
      const std::wstring_view key = Trim(text.substr(pos, eq - pos));
      std::size_t valueStart = eq + 1;
      std::wstring_view value;
      if (valueStart < text.size() && (text[valueStart] == L'\'' || text[valueStart] == L'"')) {
        const wchar_t quote = text[valueStart];
        const std::size_t close = text.find(quote, valueStart + 1);
        // An unclosed quote takes the rest of the text as the value; pos then moves past the
        // closing quote.
        const std::size_t end = close == std::wstring_view::npos ? text.size() : close;
        value = text.substr(valueStart + 1, end - valueStart - 1);
        pos = end + 1;
      } else {
        std::size_t end = valueStart;
        while (end < text.size() && !std::iswspace(text[end])) {
          ++end;
        }
        value = text.substr(valueStart, end - valueStart);
        pos = end;
      }
      // Unknown keys are dropped, and a repeated key keeps its last value. Without a file key the
      // reference stays empty.
      if (key == L"file") {
        ref.file = std::wstring(value);
      } else if (key == L"dest") {
        ref.dest = ParseRect(value);
      } else if (key == L"source") {
        ref.source = ParseRect(value);
      } else if (key == L"corner") {
        ref.corner = ParseRect(value);
      }
    }
  }
  for (auto& c : ref.file) {
    if (c == L'\\') {
      c = L'/';
    }
  }
  return ref;
}

}  // namespace ui
