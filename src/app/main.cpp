// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/failure_message.h"
#include "app/run.h"
#include "platform/interrupt.h"
#include "platform/os.h"
#include "platform/std_streams.h"

int main(int argc, char** argv) {
  platform::OpenStandardStreams();  // before anything opens a file
  // First: on Windows it may point the standard streams at the parent's console.
  std::vector<std::string> args = platform::os::StartProgram(argc, argv);
  std::ios::sync_with_stdio(false);
  platform::InstallInterruptHandlers();
  if (platform::os::MessagesSeen()) return app::RunProgram(args, std::cout, std::cerr);
  // Nothing shows the console (a double click on Windows): a failure's messages, and
  // what its exit code means, in a message box.
  std::ostringstream console;
  const int code = app::RunProgram(args, console, console);
  const std::string message = app::FailureMessage(code, console.str());
  if (!message.empty()) platform::os::ShowMessage("firechronicle", message);
  return code;
}
