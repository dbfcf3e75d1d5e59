// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/progress.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace app {

namespace {

// Minutes are unpadded, while seconds are padded to four characters with one decimal: 65 gives
// "1:05.0".
std::string MinSec(double seconds) {
  char s[32];
  int whole = static_cast<int>(seconds);
  std::snprintf(s, sizeof s, "%d:%04.1f", whole / 60, seconds - 60 * (whole / 60));
  return s;
}

}  // namespace

// The clock starts at construction, so the frame rate also counts time spent before the first
// frame.
ProgressLine::ProgressLine(std::ostream& out, std::string label, double total_seconds, bool terminal)
    : out_(out), label_(std::move(label)), total_(total_seconds), terminal_(terminal) {}

// Comparing addresses keeps a string stream or other substitute from passing as a terminal when
// the process's own standard error is one.
bool ErrIsTerminal(const std::ostream& err) { return &err == &std::cerr && isatty(STDERR_FILENO) == 1; }

std::string ProgressLine::Text(int64_t frames, double wall_seconds) const {
  double demo = static_cast<double>(frames) / 70.0;
  std::string s = label_ + ": " + MinSec(demo);
  // An estimate passed says nothing more; an exact total is never passed.
  if (total_ > 0 && !(estimate_ && demo > total_)) {
    // The larger of total and demo time is shown, so an exact total that falls short grows with
    // the demo and stays at 100 %. With 2100 frames of an expected 120 s, this reads "0:30.0 of
    // 2:00.0 (25 %)".
    s += std::string(estimate_ ? " of about " : " of ") + MinSec(total_ > demo ? total_ : demo);
    char pct[16];
    std::snprintf(pct, sizeof pct, " (%.0f %%)", 100.0 * demo / (total_ > demo ? total_ : demo));
    s += pct;
  }
  // No rate until time has passed, which also avoids dividing by zero.
  if (wall_seconds > 0) {
    char fps[32];
    std::snprintf(fps, sizeof fps, ", %.0f fps", static_cast<double>(frames) / wall_seconds);
    s += fps;
  }
  return s;
}

void ProgressLine::OnFrame(int64_t, const platform::DisplayMemory&, const platform::DacRegisters&) {
  ++frames_;
  if (frames_ == 1 && before_first_) before_first_();
  if (!terminal_) {
    // A log gets one line now and one at the end, not a line redrawn in place.
    if (frames_ == 1) {
      out_ << label_ << ": "
           << (total_ > 0 ? (estimate_ ? "about " : "") + MinSec(total_) + " of demo time" : "started") << "\n"
           << std::flush;
    }
    return;
  }
  Clock::time_point now = Clock::now();
  // next_ begins equal to start_, so the first frame draws at once; later frames inside the 250 ms
  // gap are counted but not drawn.
  if (now < next_) return;
  next_ = now + std::chrono::milliseconds(250);
  std::string s = Text(frames_, std::chrono::duration<double>(now - start_).count());
  // Spaces cover what is left of a longer line before.
  size_t width = s.size();
  if (s.size() < shown_) s.append(shown_ - s.size(), ' ');
  out_ << '\r' << s << std::flush;
  // The length without padding: after 40 characters, a 36-character line gets 4 spaces and 36 is
  // kept, so padding doesn't carry over to later redraws.
  shown_ = width;
}

void ProgressLine::Finish(bool done) {
  if (terminal_) {
    Clear();
    return;
  }
  double wall = std::chrono::duration<double>(Clock::now() - start_).count();
  out_ << Text(frames_, wall) << (done ? ", done" : ", stopped") << "\n" << std::flush;
}

void ProgressLine::Clear() {
  if (shown_ == 0) return;
  out_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
  // Zero marks the line as gone, so a second Clear writes nothing and the next redraw adds no
  // padding.
  shown_ = 0;
}

}  // namespace app
