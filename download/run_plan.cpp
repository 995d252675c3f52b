/*
 * Turns the run's facts into a plan in one pass: how the run starts, a connection count of at
 * least 1, a piece size, and what the probe's connection does.
 */
#include "download/run_plan.h"

#include <algorithm>

#include "download/piece_size.h"

namespace dl {

run_plan plan_run(const run_facts& facts) {
  run_plan plan;
  if (facts.in_place) {
    plan.start = run_start::in_place;
  } else if (facts.size == 0) {
    plan.start = run_start::empty;
  } else if (facts.size > 0 && facts.complete) {
    plan.start = run_start::complete;
  }
  // A count of -1 takes the default of 5, and an asked count of 0 or less becomes 1.
  plan.connection_count =
      std::max(facts.connection_count == -1 ? default_connection_count : facts.connection_count, 1);
  plan.piece_size = facts.piece_size;
  if (plan.piece_size <= 0 && facts.size >= 0) {
    plan.piece_size = piece_size_for(facts.size);
  }
  if (!facts.ranges || facts.first_missing == 0) {
    plan.probe = probe_use::read_on;
  } else {
    plan.probe = facts.first_missing < 0 ? probe_use::idle : probe_use::reopen;
  }
  return plan;
}

}  // namespace dl
