// The target file of a fetch: created or truncated, written whole chunk by chunk, closed
// when the object ends. Paths are wide text, UTF-8 on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CTargetFile {
 public:
  CTargetFile() = default;
  ~CTargetFile() { Close(); }
  CTargetFile(const CTargetFile&) = delete;
  CTargetFile& operator=(const CTargetFile&) = delete;

  // Creates the file or truncates it to 0 bytes; false when it cannot be opened.
  bool Create(std::wstring_view path);
  // Writes all of `data`; false on any failure.
  bool Write(const char* data, std::size_t size);
  // Sets the length and moves back to the start.
  bool SetLength(std::uint64_t length);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  // Deletes the file at `path`; a missing file is no error.
  static void Remove(std::wstring_view path);
  // Creates the missing folders of `path` level by level (not the last part); failures are
  // left to the file's creation to report.
  static void CreateFolders(std::wstring_view path);

 private:
  int m_fd = -1;
};
