// Where the downloaded bytes go: an abstract data-file storage and the default one over a
// file. Sizes and offsets are 64-bit; the downloader writes at random offsets.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace dl {

// Every operation reports its failure through `ec`; a count below the one asked for with
// `ec` clear means the end of the file (reads) or a device that took no more (writes).
class storage_interface {
 public:
  virtual ~storage_interface() = default;
  virtual void open(const std::wstring& path, std::error_code& ec) = 0;
  virtual void close() = 0;
  // Writes `count` bytes at `offset`, extending the file when needed; returns the bytes
  // written, fewer than `count` only on failure.
  virtual std::int64_t write_at(const char* data, std::int64_t offset, std::int32_t count,
                                std::error_code& ec) = 0;
  // Writes at the current position and moves it on.
  virtual std::int64_t write(const char* data, std::int32_t count, std::error_code& ec) = 0;
  virtual std::int64_t read_at(char* data, std::int64_t offset, std::int32_t count,
                               std::error_code& ec) = 0;
  virtual std::int64_t read(char* data, std::int32_t count, std::error_code& ec) = 0;
  // Reads one byte at the current position and puts the position back: true when nothing
  // could be read.
  virtual bool is_end() = 0;
  // Puts the bytes written so far on the device, so that a power cut cannot take them back.
  // A storage that keeps nothing in caches does nothing. May run on another thread while
  // write_at goes on (never together with open or close).
  virtual void sync(std::error_code& ec) { ec.clear(); }
};

// A file opened for reading and writing, created when missing, existing contents kept;
// nothing is reserved, writes past the end extend it. Not thread-safe: one user at a time.
class default_storge : public storage_interface {
 public:
  default_storge() = default;
  ~default_storge() override;
  default_storge(const default_storge&) = delete;
  default_storge& operator=(const default_storge&) = delete;

  void open(const std::wstring& path, std::error_code& ec) override;
  void close() override;
  std::int64_t write_at(const char* data, std::int64_t offset, std::int32_t count,
                        std::error_code& ec) override;
  std::int64_t write(const char* data, std::int32_t count, std::error_code& ec) override;
  std::int64_t read_at(char* data, std::int64_t offset, std::int32_t count,
                       std::error_code& ec) override;
  std::int64_t read(char* data, std::int32_t count, std::error_code& ec) override;
  bool is_end() override;
  // fdatasync: the data and the length, not the times.
  void sync(std::error_code& ec) override;

  bool is_open() const { return m_fd >= 0; }
  // The file's length; -1 with `ec` set when it cannot be taken.
  std::int64_t length(std::error_code& ec) const;
  // Cuts or extends the file to `size` bytes.
  void truncate(std::int64_t size, std::error_code& ec);

 private:
  int m_fd = -1;
  std::int64_t m_position = 0;
};

// Puts the entries of the folder that holds `path` on the device (fsync of the folder), so
// that a rename into it survives a power cut.
void sync_folder_of(const std::wstring& path, std::error_code& ec);

}  // namespace dl
