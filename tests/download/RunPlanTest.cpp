// The plan of a run as a table: what the probe and the state record told, and the plan.
#include <gtest/gtest.h>

#include "download/piece_size.h"
#include "download/run_plan.h"

namespace {

using dl::probe_use;
using dl::run_facts;
using dl::run_start;

// A fresh download of 10 MB with ranges, as the engine asks by default.
run_facts Fresh() {
  run_facts f;
  f.size = 10'000'000;
  f.ranges = true;
  f.first_missing = 0;
  return f;
}

template <typename Change>
run_facts With(Change change) {
  run_facts f = Fresh();
  change(f);
  return f;
}

TEST(RunPlan, Table) {
  const int kChosen = dl::piece_size_for(10'000'000);
  struct Case {
    const char* name;
    run_facts facts;
    run_start start;
    int connections;
    int piece_size;
    probe_use probe;
  };
  const Case cases[] = {
      {"fresh: the probe's answer carries the first range", Fresh(), run_start::fetch, 5, kChosen,
       probe_use::read_on},
      {"resume: byte 0 is here, the probe asks afresh",
       With([](run_facts& f) { f.first_missing = 4096; }), run_start::fetch, 5, kChosen,
       probe_use::reopen},
      {"nothing missing but not complete (all handed out): the probe idles",
       With([](run_facts& f) { f.first_missing = -1; }), run_start::fetch, 5, kChosen,
       probe_use::idle},
      {"the recorded piece size stands", With([](run_facts& f) { f.piece_size = 65536; }),
       run_start::fetch, 5, 65536, probe_use::read_on},
      {"asked connections", With([](run_facts& f) { f.connection_count = 8; }), run_start::fetch, 8,
       kChosen, probe_use::read_on},
      {"zero connections still make one", With([](run_facts& f) { f.connection_count = 0; }),
       run_start::fetch, 1, kChosen, probe_use::read_on},
      {"a negative count other than -1 makes one",
       With([](run_facts& f) { f.connection_count = -7; }), run_start::fetch, 1, kChosen,
       probe_use::read_on},
      {"no ranges: the probe reads the whole body", With([](run_facts& f) {
         f.ranges = false;
         f.first_missing = 4096;  // a record is not read without ranges; it does not count
       }),
       run_start::fetch, 5, kChosen, probe_use::read_on},
      {"no ranges, no length: no piece size", With([](run_facts& f) {
         f.ranges = false;
         f.size = -1;
       }),
       run_start::fetch, 5, -1, probe_use::read_on},
      {"complete: nothing to fetch", With([](run_facts& f) { f.complete = true; }),
       run_start::complete, 5, kChosen, probe_use::read_on},
      {"in place wins over complete", With([](run_facts& f) {
         f.in_place = true;
         f.complete = true;
       }),
       run_start::in_place, 5, kChosen, probe_use::read_on},
      {"an empty file", With([](run_facts& f) { f.size = 0; }), run_start::empty, 5,
       dl::piece_size_for(0), probe_use::read_on},
      {"complete says nothing of an unknown size", With([](run_facts& f) {
         f.size = -1;
         f.ranges = false;
         f.complete = true;
       }),
       run_start::fetch, 5, -1, probe_use::read_on},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dl::run_plan plan = dl::plan_run(c.facts);
    EXPECT_EQ(plan.start, c.start);
    EXPECT_EQ(plan.connection_count, c.connections);
    EXPECT_EQ(plan.piece_size, c.piece_size);
    EXPECT_EQ(plan.probe, c.probe);
  }
}

}  // namespace
