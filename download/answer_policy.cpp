#include "download/answer_policy.h"

#include <algorithm>
#include <limits>

namespace dl {

probe_verdict judge_probe(const response_head& head, bool single_connection) {
  probe_verdict verdict;
  const bool partial = head.status == 206;
  if (partial) {
    if (!head.has_range || head.range.first != 0 || head.range.total < 0) {
      verdict.refused = true;
      return verdict;
    }
    verdict.size = head.range.total;
  } else {
    verdict.size = head.content_length;
  }
  verdict.ranges = partial && !single_connection && verdict.size >= 0;
  verdict.keep_alive = verdict.ranges && head.says_keep_alive;
  return verdict;
}

std::int64_t claimed_end(const state_record& record) {
  for (std::int64_t i = record.piece_num - 1; i >= 0; --i) {
    const auto byte = static_cast<std::size_t>(i / 8);
    if (byte < record.bitfield.size() &&
        (static_cast<unsigned char>(record.bitfield[byte]) & (0x80u >> (i % 8))) != 0) {
      return std::min((i + 1) * record.piece_size, record.file_size);
    }
  }
  return 0;
}

bool judge_resume(const state_record& record, std::int64_t announced_size,
                  std::int64_t data_length) {
  if (record.piece_size <= 0 || record.piece_size > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  if (announced_size >= 0 && record.file_size != announced_size) {
    return false;
  }
  const std::int64_t end = claimed_end(record);
  return end == 0 || data_length >= end;
}

range_answer judge_range_answer(const response_head& head, std::int64_t from,
                                std::int64_t file_size) {
  if (head.status != 206 || !head.has_range || head.range.first != from || head.range.total < 0) {
    return range_answer::refused;
  }
  return head.range.total == file_size ? range_answer::usable : range_answer::other_file;
}

}  // namespace dl
