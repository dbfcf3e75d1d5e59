// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line of long work (a recording): demo time so far of the expected
// total and the frames per second, redrawn in place on standard error a few times a
// second and cleared at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "platform/virtual_machine.h"

namespace app {

class ProgressLine : public platform::FrameSink {
 public:
  // `total_seconds` of demo time expected; 0 when unknown. Not on a terminal, the line
  // is written once at the first frame and once at the end, never redrawn.
  ProgressLine(std::ostream& out, std::string label, double total_seconds, bool terminal = true);
  void OnFrame(int64_t k, const platform::DisplayMemory&, const platform::DacRegisters&) override;
  // A run that starts later has less of the demo ahead of it. An `estimate` (the
  // module's length, without the title card and the ending) is shown as one.
  void SetTotal(double total_seconds, bool estimate = false) {
    total_ = total_seconds;
    estimate_ = estimate;
  }
  double Total() const { return total_; }
  bool Estimate() const { return estimate_; }
  // Called once before the first line is written (the console's open line ends there).
  void BeforeFirstLine(std::function<void()> f) { before_first_ = std::move(f); }
  // Removes the line; the cursor is back at the start of an empty line.
  void Clear();
  // The end of the work: on a terminal the line goes; elsewhere the last line is written.
  void Finish(bool done);

  // The text shown after `frames` frames in `wall_seconds`.
  std::string Text(int64_t frames, double wall_seconds) const;

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& out_;
  std::string label_;
  double total_;
  bool estimate_ = false;
  std::function<void()> before_first_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point next_ = start_;
  int64_t frames_ = 0;
  size_t shown_ = 0;  // length of the line on screen
  bool terminal_;
};

// `err` is the process's standard error and a terminal: a line can be redrawn there.
bool ErrIsTerminal(const std::ostream& err);

}  // namespace app
