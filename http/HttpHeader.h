// CHttpHeader: the request fields of a client, and a parsed response head.
//
// Fields are an ordered map: names are unique and compared byte by byte (case-sensitive),
// and are always written out in ascending byte order of the names ("Accept" before
// "Accept-Language" before "Connection" before "Host" before "User-Agent"). Inserting a
// name that is present keeps the present value.
#pragma once

#include <map>
#include <string>
#include <string_view>

class CHttpHeader {
 public:
  CHttpHeader() = default;
  virtual ~CHttpHeader() = default;
  CHttpHeader(const CHttpHeader&) = default;
  CHttpHeader& operator=(const CHttpHeader&) = default;

  // Fills status, version, reason and fields from a response head given without its
  // final "\r\n\r\n":
  // - the status line gives the version (its first 8 characters), the code (the number
  //   between the first and the second blank, read like atoi) and the reason (everything
  //   after the second blank); without a second blank the code is read after the first
  //   blank and the reason is the whole line;
  // - every further line "Name: value" adds a field (the first of two equal names counts);
  //   a line without ": " gives the whole line as name and the line without its first
  //   character as value.
  // Always true.
  bool Parse(std::string_view head);

  // The value of the field named exactly `name`, or empty text.
  std::string Value(std::string_view name) const;
  // Inserts the field when both texts are non-empty and the name is absent. A name or value
  // holding CR, LF or NUL is refused too: it would add lines of its own to the request.
  void AddField(std::string_view name, std::string_view value);
  // Sets the field, replacing a present value (the socket client's "Host").
  void SetField(std::string_view name, std::string_view value);
  // Inserts the absent ones of User-Agent, Accept, Connection and Accept-Language. They stay
  // in the map, so a later AddField of these names has no effect.
  void EnsureDefaultFields();
  // After EnsureDefaultFields: "Name: value\r\n" per field, in map order; no request line
  // and no final empty line.
  std::string FieldBlock();
  // After EnsureDefaultFields (and "HTTP/1.1" as the version when none is set):
  // "GET <target> <version>\r\n", the field block and an empty line.
  std::string RequestText();

  int StatusCode() const { return m_nStatusCode; }
  const std::string& Version() const { return m_strVersion; }
  const std::string& Reason() const { return m_strReason; }
  const std::string& RequestTarget() const { return m_strTarget; }
  void SetRequestTarget(std::string target) { m_strTarget = std::move(target); }
  const std::map<std::string, std::string, std::less<>>& Fields() const { return m_fields; }

 private:
  static bool IsFieldText(std::string_view text);

  int m_nStatusCode = 0;
  std::string m_strVersion;
  std::string m_strReason;
  std::string m_strTarget;
  std::map<std::string, std::string, std::less<>> m_fields;
};
