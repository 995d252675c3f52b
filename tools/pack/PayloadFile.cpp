/*
 * Writes and reads the payload appended to the full installer, and the 64-byte trailer after it.
 * When packing, PayloadWriter zstd-compresses what it is given into the descriptor while counting
 * and SHA-256 hashing the compressed bytes. Finish then hands back the size and digest that
 * EncodeTrailer stores. When installing, DecodeTrailer locates the payload and DigestRange hashes
 * that byte range for comparison with the trailer's digest. PayloadReader then unpacks the range.
 * DigestRange and PayloadReader read with pread, so they never move the descriptor's file offset.
 */
#include "tools/pack/PayloadFile.h"

#include <openssl/evp.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>

#include "platform/FdIo.h"
#include "tools/pack/PayloadManifest.h"

namespace pack {
namespace {

constexpr std::string_view kStartMagic = "VXPAYLD1";
constexpr std::string_view kEndMagic = "VXPAYEND";
constexpr int kCompressionLevel = 19;

// Stores the value little-endian: 0x0102 becomes the bytes 02 01 00 00 00 00 00 00.
void PutU64(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint64_t GetU64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  // Builds the value from the most significant byte, at[7], down to at[0], the inverse of PutU64.
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | at[i];
  }
  return value;
}

// These casts turn the header's void* fields back into their library types.
ZSTD_CStream* C(void* p) {
  return static_cast<ZSTD_CStream*>(p);
}
ZSTD_DStream* D(void* p) {
  return static_cast<ZSTD_DStream*>(p);
}
EVP_MD_CTX* H(void* p) {
  return static_cast<EVP_MD_CTX*>(p);
}

}  // namespace

std::array<std::uint8_t, kTrailerSize> EncodeTrailer(const PayloadTrailer& trailer) {
  std::array<std::uint8_t, kTrailerSize> bytes{};
  // Layout: start magic at 0, offset at 8, size at 16, digest at 24 to 55, end magic at 56 to 63.
  std::memcpy(bytes.data(), kStartMagic.data(), 8);
  PutU64(bytes.data() + 8, trailer.offset);
  PutU64(bytes.data() + 16, trailer.size);
  std::memcpy(bytes.data() + 24, trailer.digest.data(), 32);
  std::memcpy(bytes.data() + 56, kEndMagic.data(), 8);
  return bytes;
}

bool DecodeTrailer(std::span<const std::uint8_t> bytes, std::uint64_t fileSize, PayloadTrailer& out,
                   std::string& error) {
  if (bytes.size() != kTrailerSize || std::memcmp(bytes.data(), kStartMagic.data(), 8) != 0 ||
      std::memcmp(bytes.data() + 56, kEndMagic.data(), 8) != 0) {
    error = "this installer carries no payload";
    return false;
  }
  out.offset = GetU64(bytes.data() + 8);
  out.size = GetU64(bytes.data() + 16);
  std::memcpy(out.digest.data(), bytes.data() + 24, 32);
  // fileSize < kTrailerSize is tested first so the subtractions cannot wrap. The payload must fill
  // the gap exactly: in a 1000-byte file with offset 600, size must be 1000 - 64 - 600 = 336.
  // Offset 0 is refused because the installer program comes first.
  if (fileSize < kTrailerSize || out.offset == 0 || out.size == 0 ||
      out.offset > fileSize - kTrailerSize || out.size != fileSize - kTrailerSize - out.offset) {
    error = "the payload's place in this installer is damaged";
    return false;
  }
  return true;
}

bool DigestRange(int fd, std::uint64_t offset, std::uint64_t size, Digest& digest,
                 std::string& error) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  std::vector<std::uint8_t> buffer(1 << 16);
  while (ok && size > 0) {
    // Reads at most 64 KiB at a time, and less for the last piece.
    const std::size_t want = size < buffer.size() ? static_cast<std::size_t>(size) : buffer.size();
    const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    // An interrupted read is retried at the same offset.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // Zero bytes before size is reached means the file is shorter than the trailer claims.
      error = n == 0 ? "the installer ends early" : std::string(std::strerror(errno));
      ok = false;
      break;
    }
    ok = EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n)) == 1;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::uint64_t>(n);
  }
  unsigned int length = 0;
  // Finalizing is skipped once something has failed; the context is freed either way.
  ok = ok && EVP_DigestFinal_ex(ctx, digest.data(), &length) == 1 && length == digest.size();
  EVP_MD_CTX_free(ctx);
  // A read error's message set above is kept, and only otherwise is the generic message used.
  if (!ok && error.empty()) {
    error = "cannot compute the payload's digest";
  }
  return ok;
}

PayloadWriter::PayloadWriter(int fd)
    : m_fd(fd),
      m_stream(ZSTD_createCStream()),
      m_hash(EVP_MD_CTX_new()),
      m_out(ZSTD_CStreamOutSize()) {
  if (m_stream != nullptr) {
    // The checksum flag makes zstd store a checksum of the uncompressed data in the frame, which
    // decompression then checks.
    ZSTD_CCtx_setParameter(C(m_stream), ZSTD_c_compressionLevel, kCompressionLevel);
    ZSTD_CCtx_setParameter(C(m_stream), ZSTD_c_checksumFlag, 1);
  }
  // A hash context that fails to start is dropped, so Pump refuses to run rather than produce a
  // wrong digest.
  if (m_hash != nullptr && EVP_DigestInit_ex(H(m_hash), EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(H(m_hash));
    m_hash = nullptr;
  }
}

PayloadWriter::~PayloadWriter() {
  ZSTD_freeCStream(C(m_stream));
  EVP_MD_CTX_free(H(m_hash));
}

bool PayloadWriter::Pump(std::span<const std::uint8_t> data, bool end, std::string& error) {
  if (m_stream == nullptr || m_hash == nullptr) {
    error = "cannot start the compressor";
    return false;
  }
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  while (true) {
    ZSTD_outBuffer out{m_out.data(), m_out.size(), 0};
    // ZSTD_e_continue may keep input buffered inside the stream. ZSTD_e_end flushes and closes the
    // frame, and the return value tells how much is still to flush.
    const std::size_t left =
        ZSTD_compressStream2(C(m_stream), &out, &in, end ? ZSTD_e_end : ZSTD_e_continue);
    if (ZSTD_isError(left)) {
      error = std::string("compression failed: ") + ZSTD_getErrorName(left);
      return false;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(m_out.data()), out.pos);
    if (!platform::WriteAll(m_fd, bytes)) {
      error = std::string("cannot write the payload: ") + std::strerror(errno);
      return false;
    }
    // The digest covers the compressed bytes as they land in the file, which are the same bytes
    // DigestRange later reads back.
    EVP_DigestUpdate(H(m_hash), m_out.data(), out.pos);
    m_written += out.pos;
    // For a plain write the loop ends once all input is consumed. For the end it repeats until
    // zstd reports nothing left to flush, since one output buffer may not hold the frame's tail.
    if (end ? left == 0 : in.pos == in.size) {
      return true;
    }
  }
}

bool PayloadWriter::Write(std::span<const std::uint8_t> data, std::string& error) {
  return Pump(data, false, error);
}

bool PayloadWriter::Write(std::string_view text, std::string& error) {
  return Pump({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, false, error);
}

bool PayloadWriter::Finish(std::uint64_t& size, Digest& digest, std::string& error) {
  // Finish must follow the last Write; it closes the frame by pumping an empty input with the end
  // flag.
  if (!Pump({}, true, error)) {
    return false;
  }
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(H(m_hash), digest.data(), &length) != 1) {
    error = "cannot compute the payload's digest";
    return false;
  }
  // m_written counts only the bytes this writer wrote, which is the payload size for the trailer,
  // without the program before it.
  size = m_written;
  return true;
}

PayloadReader::PayloadReader(int fd, std::uint64_t offset, std::uint64_t size)
    : m_fd(fd),
      m_next(offset),
      m_end(offset + size),
      m_stream(ZSTD_createDStream()),
      m_in(ZSTD_DStreamInSize()),
      m_out(ZSTD_DStreamOutSize()) {
  // The buffers start empty while keeping their storage. The first ReadExactly therefore calls
  // Refill, and the first Refill reads from the file.
  m_in.resize(0);
  m_out.resize(0);
}

PayloadReader::~PayloadReader() {
  ZSTD_freeDStream(D(m_stream));
}

bool PayloadReader::Refill(std::string& error) {
  if (m_stream == nullptr) {
    error = "cannot start the decompressor";
    return false;
  }
  while (true) {
    // New input is read only once zstd has consumed all of the previous chunk.
    if (m_inPos == m_in.size()) {
      // All of the payload's range has been read and zstd still wants more, so the stream is cut
      // short.
      if (m_next == m_end) {
        error = "the payload ends early";
        return false;
      }
      m_in.resize(ZSTD_DStreamInSize());
      const std::uint64_t left = m_end - m_next;
      const std::size_t want = left < m_in.size() ? static_cast<std::size_t>(left) : m_in.size();
      ssize_t n = 0;
      do {
        n = ::pread(m_fd, m_in.data(), want, static_cast<off_t>(m_next));
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        error = n == 0 ? "the installer ends early" : std::string(std::strerror(errno));
        return false;
      }
      m_in.resize(static_cast<std::size_t>(n));
      m_inPos = 0;
      m_next += static_cast<std::uint64_t>(n);
    }
    m_out.resize(ZSTD_DStreamOutSize());
    ZSTD_inBuffer in{m_in.data(), m_in.size(), m_inPos};
    ZSTD_outBuffer out{m_out.data(), m_out.size(), 0};
    // One call may consume input without producing output, hence the loop that runs until output
    // appears.
    const std::size_t rc = ZSTD_decompressStream(D(m_stream), &out, &in);
    m_inPos = in.pos;
    m_out.resize(out.pos);
    m_outPos = 0;
    if (ZSTD_isError(rc)) {
      error = std::string("the payload is damaged: ") + ZSTD_getErrorName(rc);
      return false;
    }
    // rc 0 means the current frame has been fully decoded and flushed; AtEnd relies on this flag.
    m_frameEnded = rc == 0;
    if (!m_out.empty()) {
      return true;
    }
  }
}

bool PayloadReader::ReadExactly(std::span<std::uint8_t> data, std::string& error) {
  std::size_t got = 0;
  while (got < data.size()) {
    if (m_outPos == m_out.size() && !Refill(error)) {
      return false;
    }
    // Copies what is buffered, at most what is still wanted, and refills only when the buffer is
    // used up.
    const std::size_t n = std::min(data.size() - got, m_out.size() - m_outPos);
    std::memcpy(data.data() + got, m_out.data() + m_outPos, n);
    m_outPos += n;
    got += n;
  }
  return true;
}

bool PayloadReader::ReadManifest(std::string& text, std::string& error) {
  text.clear();
  std::uint8_t c = 0;
  // Reads byte by byte so nothing past the "end" line is consumed. The icon and files that follow
  // stay buffered for ReadExactly.
  while (text.size() < kMaxManifestSize) {
    if (!ReadExactly({&c, 1}, error)) {
      return false;
    }
    text.push_back(static_cast<char>(c));
    // Stops at a line that is exactly "end", whether it is the whole text so far or follows a
    // newline. "vend\n" does not match.
    if (c == '\n' && (text == "end\n" || text.ends_with("\nend\n"))) {
      return true;
    }
  }
  error = "the payload's manifest is too large";
  return false;
}

bool PayloadReader::AtEnd(std::string& error) {
  // Unread unpacked bytes mean the payload holds more than was read.
  if (m_outPos < m_out.size()) {
    return false;
  }
  // Whatever remains must unpack to nothing and close the stream.
  std::string why;
  // If Refill succeeds, more data unpacks, so the stream is not at its end.
  if (Refill(why)) {
    return false;
  }
  // At the true end Refill fails with "ends early", with every byte of the range read and consumed
  // and the last frame closed. Any other failure's message is passed on.
  if (m_next == m_end && m_inPos == m_in.size() && m_frameEnded) {
    return true;
  }
  error = why;
  return false;
}

}  // namespace pack
