#include "download/range_end_policy.h"

namespace dl {

range_end_step judge_range_end(const range_end_facts& facts) {
  if (facts.clean_end && facts.ranges && !facts.stopped && !facts.range_done) {
    // Bytes came, so the connection works; one that brought nothing is not asked again.
    return facts.range_received > 0 && facts.reusable ? range_end_step::rest_on_same
                                                      : range_end_step::retry_fresh;
  }
  if (facts.failed || facts.stopped) {
    return facts.ranges ? range_end_step::wait_for_tick : range_end_step::end_single;
  }
  if (facts.body_done) {
    return range_end_step::body_done;
  }
  return facts.reusable && !facts.cut_short && !facts.open_ended ? range_end_step::next_on_same
                                                                 : range_end_step::renew;
}

}  // namespace dl
