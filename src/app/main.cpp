// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/interrupt.h"
#include "platform/std_streams.h"

int main(int argc, char** argv) {
  platform::OpenStandardStreams();  // before anything opens a file
  std::ios::sync_with_stdio(false);
  platform::InstallInterruptHandlers();
  std::vector<std::string> args(argv + 1, argv + argc);
  return app::RunProgram(args, std::cout, std::cerr);
}
