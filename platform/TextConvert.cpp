/*
 * Converts text between UTF-8, UTF-16LE bytes and wchar_t strings, and percent-escapes bytes for
 * URLs. Each decoder and encoder stops at the first invalid or truncated input and returns what it
 * converted up to there, without substituting anything. AnsiToWide and WideToAnsi forward to the
 * UTF-8 routines.
 */
#include "platform/TextConvert.h"

namespace platform {
namespace {

// Unicode scalar values run up to U+10FFFF and exclude the surrogates D800 to DFFF.
bool IsScalarValue(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

// The lead byte's high bits give the number of continuation bytes, from 0 to 3; any other lead
// byte ends decoding.
std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t c = 0;
    std::size_t extra = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      c = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      c = lead & 0x07;
      extra = 3;
    } else {
      break;
    }
    // Example: "\xE2\x82" has size 2, and with extra 2 the check 0 + 2 >= 2 stops decoding.
    if (i + extra >= text.size()) {
      break;  // truncated sequence
    }
    bool ok = true;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (cont & 0x3F);
    }
    // Reject overlong forms, surrogates and values past U+10FFFF.
    static constexpr char32_t kMinForLength[] = {0, 0x80, 0x800, 0x10000};
    // Example: C0 80 decodes to 0, below 0x80, and is rejected as overlong; ED A0 80 decodes to
    // D800, a surrogate, and is rejected too.
    if (!ok || c < kMinForLength[extra] || !IsScalarValue(c)) {
      break;
    }
    out.push_back(static_cast<wchar_t>(c));
    i += extra + 1;
  }
  return out;
}

// Example: U+20AC lies below 0x10000, so it is written as the three bytes E2 82 AC.
std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    const auto c = static_cast<char32_t>(wc);
    if (!IsScalarValue(c)) {
      break;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool HasUtf16LeBom(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
}

// A leading FF FE is skipped, and a trailing odd byte is ignored.
std::wstring Utf16LeToWide(std::span<const std::uint8_t> bytes) {
  std::wstring out;
  std::size_t i = HasUtf16LeBom(bytes) ? 2 : 0;
  out.reserve(bytes.size() / 2);
  auto unitAt = [&](std::size_t pos) {
    return static_cast<char16_t>(bytes[pos] | (bytes[pos + 1] << 8));
  };
  while (i + 1 < bytes.size()) {
    const char16_t unit = unitAt(i);
    i += 2;
    if (unit < 0xD800 || unit > 0xDFFF) {
      out.push_back(static_cast<wchar_t>(unit));
      continue;
    }
    // A high surrogate must be followed by one more complete unit.
    if (unit > 0xDBFF || i + 1 >= bytes.size()) {
      break;  // a lone low surrogate, or a high surrogate at the end
    }
    const char16_t low = unitAt(i);
    if (low < 0xDC00 || low > 0xDFFF) {
      break;
    }
    i += 2;
    // Example: D83D DC00 gives 0x10000 + (0x3D << 10) + 0, which is U+1F400.
    const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

// Units are written low byte first; the BOM FEFF comes out as the bytes FF FE.
std::vector<std::uint8_t> WideToUtf16Le(std::wstring_view text, bool withBom) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2 + 2);
  auto put = [&](char16_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  };
  if (withBom) {
    put(0xFEFF);
  }
  for (wchar_t wc : text) {
    const auto c = static_cast<char32_t>(wc);
    if (!IsScalarValue(c)) {
      break;
    }
    if (c < 0x10000) {
      put(static_cast<char16_t>(c));
    } else {
      // Example: U+1F400 gives 0x1F400 - 0x10000 = 0xF400, so the high unit is D800 + 0x3D = D83D
      // and the low unit is DC00 + 0 = DC00.
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

namespace {

// `text` with each byte that `escaped` picks as "%XX" (upper-case digits).
template <typename Pick>
std::string PercentEscape(std::string_view text, Pick escaped) {
  // The high nibble is written first, so a space becomes "%20".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (escaped(u)) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Letters, digits, '-', '.', '_' and '~' are kept. Every other byte is escaped, including '/',
// space and each byte of a multibyte UTF-8 character.
std::string PercentEncode(std::string_view text) {
  return PercentEscape(text, [](unsigned char c) {
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '.' || c == '_' || c == '~');
  });
}

// Only control bytes, space, DEL and non-ASCII bytes are escaped, so '/', '?' and existing "%XX"
// sequences stay unchanged.
std::string EscapeRequestTarget(std::string_view target) {
  return PercentEscape(target, [](unsigned char c) { return c <= 0x20 || c >= 0x7f; });
}

}  // namespace platform

// These forward unchanged to the UTF-8 converters in platform.
std::wstring AnsiToWide(const std::string& text) {
  return platform::Utf8ToWide(text);
}
std::string WideToAnsi(const std::wstring& text) {
  return platform::WideToUtf8(text);
}
