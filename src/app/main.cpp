// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>
#include <string>
#include <vector>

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
  return app::RunProgram(args, std::cout, std::cerr);
}
