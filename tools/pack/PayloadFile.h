// The full installer's file: the installer program, then the payload (the manifest, the
// icon and the files as one zstd stream), then a fixed trailer that finds the payload:
//
//   "VXPAYLD1", u64 payload offset, u64 payload size, SHA-256 of the payload (32 bytes),
//   "VXPAYEND"                                              (64 bytes, little-endian)
//
// The installer checks the digest over the whole payload before it unpacks a single byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

inline constexpr std::size_t kTrailerSize = 64;
using Digest = std::array<std::uint8_t, 32>;

struct PayloadTrailer {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  Digest digest{};
};

std::array<std::uint8_t, kTrailerSize> EncodeTrailer(const PayloadTrailer& trailer);

// Decodes the last kTrailerSize bytes of a file of `fileSize` bytes. False with `error` set
// when they are no trailer or the payload they name does not end exactly at the trailer.
bool DecodeTrailer(std::span<const std::uint8_t> bytes, std::uint64_t fileSize, PayloadTrailer& out,
                   std::string& error);

// SHA-256 of `size` bytes of `fd` from `offset` (pread: the file offset is not used).
bool DigestRange(int fd, std::uint64_t offset, std::uint64_t size, Digest& digest,
                 std::string& error);

// Compresses what is written to it and appends it to `fd`, counting and hashing the
// compressed bytes for the trailer.
class PayloadWriter {
 public:
  explicit PayloadWriter(int fd);
  ~PayloadWriter();
  PayloadWriter(const PayloadWriter&) = delete;
  PayloadWriter& operator=(const PayloadWriter&) = delete;

  bool Write(std::span<const std::uint8_t> data, std::string& error);
  bool Write(std::string_view text, std::string& error);
  // Ends the stream; `size` and `digest` describe the compressed bytes written.
  bool Finish(std::uint64_t& size, Digest& digest, std::string& error);

 private:
  bool Pump(std::span<const std::uint8_t> data, bool end, std::string& error);

  int m_fd;
  void* m_stream;  // ZSTD_CStream
  void* m_hash;    // EVP_MD_CTX
  std::uint64_t m_written = 0;
  std::vector<std::uint8_t> m_out;
};

// Reads the unpacked payload from `size` bytes of `fd` at `offset`.
class PayloadReader {
 public:
  PayloadReader(int fd, std::uint64_t offset, std::uint64_t size);
  ~PayloadReader();
  PayloadReader(const PayloadReader&) = delete;
  PayloadReader& operator=(const PayloadReader&) = delete;

  // Fills `data` whole; false with `error` set when the payload ends early or is damaged.
  bool ReadExactly(std::span<std::uint8_t> data, std::string& error);
  // The manifest text at the stream's start, up to and including its "end" line.
  bool ReadManifest(std::string& text, std::string& error);
  // True when nothing is left after what was read.
  bool AtEnd(std::string& error);

 private:
  bool Refill(std::string& error);

  int m_fd;
  std::uint64_t m_next, m_end;
  void* m_stream;  // ZSTD_DStream
  std::vector<std::uint8_t> m_in;
  std::size_t m_inPos = 0;
  std::vector<std::uint8_t> m_out;
  std::size_t m_outPos = 0;
  bool m_frameEnded = false;
};

}  // namespace pack
