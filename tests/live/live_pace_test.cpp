// SPDX-License-Identifier: GPL-3.0-or-later
// The live machine's virtual time against a clock that jumps ahead, as it does for a
// demo thread that wakes late: the waits and polls make up what was missed, up to a
// second; further behind, the time jumps to the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/pace.h"

namespace {

using platform::kSamplesPerPoll;
using platform::kSamplesPerRetrace;
using platform::VirtualPace;

// Retrace waits as the live machine makes them: each sleeps until the clock reaches the
// instant it ends at, if the clock is not there yet.
std::vector<int64_t> Waits(VirtualPace& pace, int64_t& clock, int n) {
  std::vector<int64_t> ends;
  for (int i = 0; i < n; ++i) {
    int64_t at = pace.NextRetrace(clock);
    clock = std::max(clock, at);
    pace.Reach(at);
    ends.push_back(at);
  }
  return ends;
}

}  // namespace

TEST(LivePace, LateWaitsEndOnTheRetracesTheyMissedThenFollowTheClock) {
  struct Case {
    const char* what;
    int64_t late;               // the clock is this far past the last retrace reached
    int64_t first_end;          // where the first wait after it ends
    int64_t caught_up_after;    // waits that end at once before one sleeps again
  } cases[] = {
      {"on time", 0, 2 * kSamplesPerRetrace, 0},
      {"a third of a frame", kSamplesPerRetrace / 3, 2 * kSamplesPerRetrace, 0},
      {"ten frames and a bit", 10 * kSamplesPerRetrace + 5, 2 * kSamplesPerRetrace, 10},
      {"just within the bound", 70 * kSamplesPerRetrace, 2 * kSamplesPerRetrace, 70},
      // Beyond a second the missed frames are dropped: the next wait is the retrace
      // after the clock.
      {"beyond the bound", 70 * kSamplesPerRetrace + 1, 72 * kSamplesPerRetrace, 0},
      {"ten seconds", 700 * kSamplesPerRetrace + 100, 702 * kSamplesPerRetrace, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualPace pace;
    int64_t clock = kSamplesPerRetrace;
    Waits(pace, clock, 1);  // retrace 1, on time
    clock += c.late;
    const int64_t late_clock = clock;
    std::vector<int64_t> ends = Waits(pace, clock, static_cast<int>(c.caught_up_after) + 3);
    EXPECT_EQ(ends.front(), c.first_end);
    // None skipped, none twice.
    for (size_t i = 1; i < ends.size(); ++i) EXPECT_EQ(ends[i] - ends[i - 1], kSamplesPerRetrace) << i;
    // The waits that ended at once are exactly those the clock had passed.
    for (size_t i = 0; i < ends.size(); ++i) {
      EXPECT_EQ(ends[i] <= late_clock, static_cast<int64_t>(i) < c.caught_up_after) << i;
    }
    EXPECT_EQ(pace.Resyncs(), c.late > 70 * kSamplesPerRetrace ? 1 : 0);
  }
}

TEST(LivePace, PollsAreSixtyThreeSamplesApartWhateverTheClockDoes) {
  VirtualPace pace;
  int64_t clock = 0;
  // A waiting loop of polls on time: each answers 63 samples after the last.
  int64_t at = 0;
  for (int i = 1; i <= 5; ++i) {
    at = pace.NextPoll(clock);
    EXPECT_EQ(at, i * kSamplesPerPoll);
    clock = at;
    pace.Reach(at);
  }
  // Woken half a second late: the polls answer for the instants in between, so a row
  // change in there is seen at the poll the virtual machine sees it at.
  clock += 22050;
  for (int i = 6; i <= 20; ++i) {
    at = pace.NextPoll(clock);
    EXPECT_EQ(at, i * kSamplesPerPoll);
    pace.Reach(at);
  }
  // A retrace wait in between ends on the next retrace after the virtual time.
  at = pace.NextRetrace(clock);
  EXPECT_EQ(at, 3 * kSamplesPerRetrace);  // 20 polls are 1260 samples: retrace 2 exactly
  pace.Reach(at);
  // Two seconds late: the time jumps to the clock, the frames between dropped.
  clock = at + 2 * 44100;
  at = pace.NextPoll(clock);
  EXPECT_EQ(at, clock + kSamplesPerPoll);
  EXPECT_EQ(pace.Resyncs(), 1);
  EXPECT_EQ(pace.DroppedFrames(), 140);
}
