// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/live/sync_report.h"

#include <algorithm>
#include <cstdio>


namespace platform::live {

// Keeps a poll only when it continues a watch: the row index is exactly one past the previous
// poll's and the clock moved at most two retraces in between. A longer gap means the demo was busy
// elsewhere, and the delay would measure that instead. After Restart, index 0 equals -1 + 1, so
// only the last_poll_t_ >= 0 test keeps the first poll out.
void SyncReport::Polled(int64_t index, int64_t sample, int64_t poll, int64_t t, bool playing) {
  if (on_ && playing && index == last_index_ + 1 && last_poll_t_ >= 0 && t - last_poll_t_ <= 2 * kSamplesPerRetrace) {
    // A row change that the demo was watching for: when it saw it.
    seen_.push_back({SteadyNowNs(), sample, poll});
  }
  // Updated on each call, recorded or not, since the next poll is judged against this one.
  last_index_ = index;
  last_poll_t_ = t;
}

void SyncReport::Resumed(const RowStart& heard, LiveSound& sound) {
  resumed_.push_back(heard);
  Settle(sound);
}

// Turns pending polls into milliseconds and drops those whose sample times are unknown (-1).
// Clearing seen_ afterwards counts each poll at most once. A row heard at 100 ms, polled for the
// instant heard at 103 and seen at 105 gives 5 in seen_ms_ and 2 in seen_clock_ms_.
void SyncReport::Settle(LiveSound& sound) {
  for (const Seen& s : seen_) {
    int64_t heard = sound.SampleTimeNs(s.sample);
    int64_t polled = sound.SampleTimeNs(s.poll);
    if (heard >= 0 && polled >= 0) {
      seen_ms_.push_back(static_cast<double>(s.t_ns - heard) / 1e6);
      seen_clock_ms_.push_back(static_cast<double>(s.t_ns - polled) / 1e6);
    }
  }
  seen_.clear();
}

std::string SyncReport::Text(const VirtualPace& pace, LiveSound& sound) {
  Settle(sound);
  std::vector<double> ms = seen_ms_;
  std::string text;
  if (pace.Resyncs() > 0) {
    text += "sync: fell more than a second behind the clock " + std::to_string(pace.Resyncs()) + " time" +
            (pace.Resyncs() == 1 ? "" : "s") + "; " + std::to_string(pace.DroppedFrames()) + " frames dropped\n";
  }
  for (const RowStart& r : resumed_) {
    text += "sync: music resumed at sample " + std::to_string(r.sample) + " (order " + std::to_string(r.position) +
            ", row " + std::to_string(r.row) + ")\n";
  }
  for (const Jump& j : jumps_) {
    char line[160];
    std::snprintf(line, sizeof line, "sync: jump to scene %zu: its first frame %.2f ms after the key\n", j.scene,
                  j.ms);
    text += line;
  }
  text += "sync: ";
  // Past this return both lists have entries, because Settle pushes to them in pairs; front() and
  // back() below rely on that.
  if (ms.empty()) return text + "no row change was watched (" + sound.Describe() + ")\n";
  std::sort(ms.begin(), ms.end());
  double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  // The end of the sorted list with the larger magnitude, sign kept: -3 to 2 reports -3, and a tie
  // reports the negative end.
  double largest = std::max(-ms.front(), ms.back()) == -ms.front() ? ms.front() : ms.back();
  std::vector<double> own = seen_clock_ms_;
  std::sort(own.begin(), own.end());
  double own_median = own.size() % 2 ? own[own.size() / 2] : (own[own.size() / 2 - 1] + own[own.size() / 2]) / 2;
  double own_largest = std::max(-own.front(), own.back()) == -own.front() ? own.front() : own.back();
  char line[384];
  // A poll sees a row only at its own instant, up to a frame or two after the row
  // began, as on the virtual machine; the rest is the live clock's own.
  std::snprintf(line, sizeof line,
                "%zu row changes seen by polls; poll minus sound: median %.2f ms, largest %.2f ms "
                "(one frame is 14.29 ms); the poll's own instant minus its sound: median %.2f ms, "
                "largest %.2f ms\n",
                ms.size(), median, largest, own_median, own_largest);
  return text + line + "sync: " + sound.Describe() + "\n";
}

}  // namespace platform::live
