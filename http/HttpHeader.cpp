/*
 * Reads a response head into a status code, version, reason and a map of fields, and builds a GET
 * request text from a target, a version and the same map. Fields pass only through AddField or
 * SetField, which refuse empty text and text holding CR, LF or NUL. The default fields are
 * inserted only when the request is written, so values a caller set first keep theirs.
 */
#include "http/HttpHeader.h"

#include <cstdint>
#include <limits>

#include "http/HttpUrl.h"

namespace {

// Clamps the 64-bit prefix number to int, so a long digit run in the status line gives the int
// limit rather than a wrapped value.
int ToInt(std::int64_t value) {
  if (value > std::numeric_limits<int>::max()) {
    return std::numeric_limits<int>::max();
  }
  if (value < std::numeric_limits<int>::min()) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(value);
}

}  // namespace

bool CHttpHeader::Parse(std::string_view head) {
  bool first = true;
  for (;;) {
    const auto end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    if (first) {
      first = false;
      // For "HTTP/1.1 200 OK" the version is "HTTP/1.1", the code 200 and the reason "OK";
      // "HTTP/1.1 404" has no second blank, so the code is 404 and the reason the whole line.
      m_strVersion.assign(line.substr(0, 8));
      const auto blank = line.find(' ');
      const auto second = blank == std::string_view::npos ? blank : line.find(' ', blank + 1);
      if (second != std::string_view::npos) {
        m_nStatusCode = ToInt(AtoiPrefix(line.substr(blank + 1, second - blank - 1)));
        m_strReason.assign(line.substr(second + 1));
      } else {
        m_nStatusCode =
            blank == std::string_view::npos ? 0 : ToInt(AtoiPrefix(line.substr(blank + 1)));
        m_strReason.assign(line);
      }
    } else if (const auto colon = line.find(": "); colon != std::string_view::npos) {
      AddField(line.substr(0, colon), line.substr(colon + 2));
    } else {
      AddField(line, line.empty() ? line : line.substr(1));
    }
    if (end == std::string_view::npos) {
      break;
    }
    head = head.substr(end + 2);
  }
  return true;
}

std::string CHttpHeader::Value(std::string_view name) const {
  // The transparent comparator finds the view without building a string first.
  const auto it = m_fields.find(name);
  return it == m_fields.end() ? std::string() : it->second;
}

bool CHttpHeader::IsFieldText(std::string_view text) {
  return !text.empty() && text.find_first_of("\r\n", 0) == std::string_view::npos &&
         text.find('\0') == std::string_view::npos;
}

void CHttpHeader::AddField(std::string_view name, std::string_view value) {
  if (!IsFieldText(name) || !IsFieldText(value)) {
    return;
  }
  // emplace leaves a present name's value in place, whereas SetField's insert_or_assign replaces
  // it.
  m_fields.emplace(std::string(name), std::string(value));
}

void CHttpHeader::SetField(std::string_view name, std::string_view value) {
  if (!IsFieldText(name) || !IsFieldText(value)) {
    return;
  }
  m_fields.insert_or_assign(std::string(name), std::string(value));
}

void CHttpHeader::EnsureDefaultFields() {
  AddField("User-Agent",
           "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/80.0.4044.92 Safari/537.36");
  AddField("Accept", "*/*");
  AddField("Connection", "Keep-Alive");
  AddField("Accept-Language", "zh-CN,zh;q=0.9");
}

std::string CHttpHeader::FieldBlock() {
  EnsureDefaultFields();
  std::string block;
  for (const auto& [name, value] : m_fields) {
    block.append(name).append(": ").append(value).append("\r\n");
  }
  return block;
}

std::string CHttpHeader::RequestText() {
  if (m_strVersion.empty()) {
    m_strVersion = "HTTP/1.1";
  }
  return "GET " + m_strTarget + " " + m_strVersion + "\r\n" + FieldBlock() + "\r\n";
}
