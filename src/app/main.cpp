// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/failure_message.h"
#include "app/run.h"
#include "platform/exit_codes.h"
#include "platform/interrupt.h"
#include "platform/os.h"
#include "platform/std_streams.h"

int main(int argc, char** argv) {
  platform::OpenStandardStreams();  // before anything opens a file
  // First: on Windows it may point the standard streams at the parent's console.
  std::vector<std::string> args = platform::os::StartProgram(argc, argv);
  std::ios::sync_with_stdio(false);
  platform::InstallInterruptHandlers();
  int code;
  if (platform::os::MessagesSeen()) {
    code = app::RunProgram(args, std::cout, std::cerr);
  } else {
    // Nothing shows the console (a double click on Windows): a failure's messages, and
    // what its exit code means, in a message box.
    std::ostringstream console;
    code = app::RunProgram(args, console, console);
    const std::string message = app::FailureMessage(code, console.str());
    if (!message.empty()) platform::os::ShowMessage("firechronicle", message);
  }
  // What went to standard output must have arrived: help into a full device is a
  // failed write, not a success. errno is what the failed write left.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "firechronicle: cannot write standard output" << (errno ? ": " : "")
              << (errno ? std::strerror(errno) : "") << "\n";
    return code == 0 ? platform::kExitIoError : code;
  }
  return code;
}
