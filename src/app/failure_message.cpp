// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/failure_message.h"

#include "platform/exit_codes.h"

namespace app {

namespace {

std::string Meaning(int code) {
  // Codes that share a cause share a sentence: the four picture codes, and the signal codes, which
  // are the base plus the signal's number (1 hang-up, 2 Ctrl+C, 15 SIGTERM).
  switch (code) {
    case 2:
    case 3:
    case 5:
    case 100:
      return "a picture file in the data folder is missing or cannot be read.";
    case platform::kExitEndless: return "the run waited for a cue that can never come.";
    case platform::kExitUsage: return "an option or an output file name is wrong.";
    case platform::kExitDataError: return "the music file cfire.s3m cannot be played.";
    case platform::kExitNoInput:
      return "the music file cfire.s3m is missing or cannot be read. It is in the data "
             "folder, which has to stay beside firechronicle.exe (or be named with --data).";
    case platform::kExitNoDisplay: return "no window could be opened for the demo's graphics.";
    case platform::kExitIoError: return "an output file could not be written.";
    case platform::kExitSignalBase + 1:
    case platform::kExitSignalBase + 2:
    case platform::kExitSignalBase + 15: return "the run was stopped from outside.";
    case 203: return "the demo ran out of memory.";
    default: return "the run failed.";
  }
}

}  // namespace

std::string FailureMessage(int code, const std::string& console_text) {
  // An empty result tells the caller to show nothing, so this test comes before any text is built,
  // even if the run printed something.
  if (code == platform::kExitOk || code == platform::kExitAborted) return "";
  std::string text = console_text;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // With the trailing newlines and spaces gone, exactly one blank line separates the console text
  // from the exit code. A run that printed nothing starts with the code itself.
  if (!text.empty()) text += "\n\n";
  return text + "Exit code " + std::to_string(code) + ": " + Meaning(code);
}

}  // namespace app
