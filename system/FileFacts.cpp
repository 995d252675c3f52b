/*
 * Answers two questions about single files: whether a path opens for reading as something other
 * than a folder, and which four-part version its version record carries. For the version, the
 * record is read through platform::ReadVersionRecord, two entries are looked up with FindValue,
 * and ParseVersion checks the text before it is written out again.
 */
#include "system/FileFacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cwchar>

#include "platform/TextConvert.h"
#include "platform/VersionRecord.h"

namespace {

// Returns a pointer into `record`, valid only while the record lives; null when either the section
// or the key is absent.
const std::wstring* FindValue(const platform::IniDocument& record, const wchar_t* section,
                              const wchar_t* key) {
  const auto s = record.find(section);
  if (s == record.end()) {
    return nullptr;
  }
  const auto k = s->second.find(key);
  return k == s->second.end() ? nullptr : &k->second;
}

// "a.b.c.d" with one to four decimal parts of at most 16 bits; missing parts are 0.
bool ParseVersion(const std::wstring& text, unsigned (&parts)[4]) {
  std::size_t index = 0;
  std::size_t pos = 0;
  while (true) {
    // Reached again after each dot, so a fifth part such as "1.2.3.4.5" fails here.
    if (index == 4) {
      return false;
    }
    unsigned value = 0;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
      value = value * 10 + static_cast<unsigned>(text[pos] - L'0');
      // Checked after each digit, so the value never passes 655359 and cannot overflow; "65536"
      // fails.
      if (value > 0xFFFF) {
        return false;
      }
      ++pos;
    }
    // An empty part fails: ".1", "1..2", a trailing "1." and empty text all return false.
    if (pos == start) {
      return false;
    }
    parts[index++] = value;
    if (pos == text.size()) {
      return true;
    }
    if (text[pos] != L'.') {
      return false;
    }
    ++pos;
  }
}

}  // namespace

bool FileExists(const std::wstring& path) {
  if (path.empty()) {
    return false;
  }
  // O_NONBLOCK: probing a FIFO must not wait for a writer.
  const int fd = ::open(platform::WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  const bool ok = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  ::close(fd);
  return ok;
}

std::wstring GetFileVersionString(const std::wstring& path) {
  platform::IniDocument record;
  if (path.empty() || !platform::ReadVersionRecord(platform::WideToUtf8(path), record)) {
    return {};
  }
  const std::wstring* translation = FindValue(record, L"VarFileInfo", L"Translation");
  const std::wstring* version = FindValue(record, L"FixedFileInfo", L"FileVersion");
  unsigned parts[4] = {0, 0, 0, 0};
  // The Translation entry must be present and non-empty, although its value is not used further.
  if (translation == nullptr || translation->empty() || version == nullptr ||
      !ParseVersion(*version, parts)) {
    return {};
  }
  wchar_t buffer[64];
  // Four parts of at most five digits fit well within 64 wide characters.
  std::swprintf(buffer, 64, L"%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  return buffer;
}
