// SPDX-License-Identifier: GPL-3.0-or-later
// The recording's progress line: what it says of the total, exact or estimated.
#include <gtest/gtest.h>

#include <sstream>

#include "app/progress.h"

namespace {

TEST(ProgressLine, AnEstimatedTotalIsSaidToBeOneAndDroppedOncePassed) {
  struct Case {
    double total;
    bool estimate;
    int64_t frames;
    const char* text;
  };
  const Case cases[] = {
      {169.0, false, 70 * 60, "rec: 1:00.0 of 2:49.0 (36 %)"},
      {169.0, true, 70 * 60, "rec: 1:00.0 of about 2:49.0 (36 %)"},
      // The run outlasts the module: an estimate says no more than the time so far.
      {169.0, true, 70 * 171, "rec: 2:51.0"},
      // An exact total is never passed, but a late frame does not go past 100 %.
      {169.0, false, 70 * 171, "rec: 2:51.0 of 2:51.0 (100 %)"},
      {0.0, false, 35, "rec: 0:00.5"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    app::ProgressLine line(out, "rec", 0, false);
    line.SetTotal(c.total, c.estimate);
    EXPECT_EQ(line.Text(c.frames, 0), c.text);
  }
}

}  // namespace
