/*
 * Implements the pure judgments that the header declares. is_strong_etag decides whether a
 * validator is an ETag or a date. judge_probe picks the validator that other_version, judge_resume
 * and judge_range_answer later compare against. judge_resume relies on claimed_end to check that
 * the data file on disk covers every piece a record claims.
 */
#include "download/answer_policy.h"

#include <algorithm>
#include <limits>

namespace dl {

namespace {

// A strong ETag is quoted at both ends. A weak one, starting with W/, fails the front check, as
// does a lone quote of size 1.
bool is_strong_etag(const std::string& etag) {
  return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"';
}

}  // namespace

probe_verdict judge_probe(const response_head& head, bool single_connection) {
  probe_verdict verdict;
  // Prefers a strong ETag, else the Last-Modified date, which may itself be empty.
  verdict.validator = is_strong_etag(head.etag) ? head.etag : head.last_modified;
  // An empty file can't satisfy "bytes=0-", so a 416 naming a total of 0 gives size 0 and leaves
  // ranges off.
  if (head.status == 416 && head.unsatisfied_total == 0) {
    verdict.size = 0;  // no byte 0 to start at: the file is empty
    return verdict;
  }
  const bool partial = head.status == 206;
  if (partial) {
    // A 206 that doesn't start at byte 0 or gives no known total can't be placed, so no size is
    // taken from it.
    if (!head.has_range || head.range.first != 0 || head.range.total < 0) {
      verdict.refused = true;
      return verdict;
    }
    verdict.size = head.range.total;
  } else {
    verdict.size = head.content_length;
  }
  // Ranged fetching needs a 206, more than one connection and a known size. A 200 answer always
  // downloads whole.
  verdict.ranges = partial && !single_connection && verdict.size >= 0;
  verdict.keep_alive = verdict.ranges && head.says_keep_alive;
  return verdict;
}

std::int64_t claimed_end(const state_record& record) {
  // Scans from the last piece down; piece i is bit i%8 of byte i/8, most significant first. Bits
  // beyond the bitfield count as unclaimed. Example: piece_size 4, file_size 10, last claimed
  // piece 2 gives min(12, 10) = 10.
  for (std::int64_t i = record.piece_num - 1; i >= 0; --i) {
    const auto byte = static_cast<std::size_t>(i / 8);
    if (byte < record.bitfield.size() &&
        (static_cast<unsigned char>(record.bitfield[byte]) & (0x80u >> (i % 8))) != 0) {
      return std::min((i + 1) * record.piece_size, record.file_size);
    }
  }
  return 0;
}

bool other_version(const response_head& head, const std::string& validator) {
  // A record without a validator has no version to compare.
  if (validator.empty()) {
    return false;
  }
  // Compares with the answer's field of the same kind; an empty field means the answer didn't say.
  const std::string& named = is_strong_etag(validator) ? head.etag : head.last_modified;
  return !named.empty() && named != validator;
}

bool judge_resume(const state_record& record, const probed_file& probed, std::int64_t data_length) {
  if (record.piece_size <= 0 || record.piece_size > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  if (record.final_url != probed.address) {
    return false;
  }
  if (probed.size >= 0 && record.file_size != probed.size) {
    return false;
  }
  if (!record.validator.empty() && record.validator != probed.validator) {
    return false;
  }
  const std::int64_t end = claimed_end(record);
  // With data_length -1 (no data file), only a record claiming nothing resumes.
  return end == 0 || data_length >= end;
}

range_answer judge_range_answer(const response_head& head, std::int64_t from,
                                std::int64_t file_size, const std::string& validator) {
  // A server that honours If-Range answers a changed file whole, with 200.
  if ((head.status == 200 || head.status == 206) && other_version(head, validator)) {
    return range_answer::other_file;
  }
  if (head.status != 206 || !head.has_range || head.range.first != from || head.range.total < 0) {
    return range_answer::refused;
  }
  return head.range.total == file_size ? range_answer::usable : range_answer::other_file;
}

}  // namespace dl
