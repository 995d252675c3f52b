// The hold of one run on a download's files: an exclusive, non-blocking flock on its state
// file, made when missing. A second run on the same files, in this process or another, is
// refused at once instead of writing over the first one's data. The lock file is only ever
// removed by its holder, and a taker checks that the file it locked is still the one at the
// path, so a removal cannot let two runs in.
#pragma once

#include <string>
#include <system_error>

namespace dl {

class state_lock {
 public:
  state_lock() = default;
  ~state_lock() { release(); }
  state_lock(const state_lock&) = delete;
  state_lock& operator=(const state_lock&) = delete;

  // Takes the lock on `path` (letting go of any other first). False with `ec` set when
  // another run holds it (std::errc::device_or_resource_busy) or the file cannot be opened.
  bool acquire(const std::wstring& path, std::error_code& ec);
  // Lets go; an empty state file (a record of nothing) is removed first.
  void release();
  bool held() const { return m_fd >= 0; }
  const std::wstring& path() const { return m_path; }

 private:
  int m_fd = -1;
  std::wstring m_path;
};

// True when another run holds the lock on `path`; nothing is made or changed.
bool state_file_in_use(const std::wstring& path);

}  // namespace dl
