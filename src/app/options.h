// SPDX-License-Identifier: GPL-3.0-or-later
// The command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/recorder.h"

namespace app {

struct KeyPress {
  uint8_t code;      // set-1 make code
  double at;         // seconds from the module start
  double hold = 0.1;  // seconds held
};

struct Options {
  std::string data_dir;  // empty: chosen at start (see ChooseDataFolder)
  bool headless = false;
  std::string frames_dir;
  std::string frame_hashes;
  std::string timeline;
  std::string wav;
  std::string record;
  output::RecordSettings record_settings;  // --record-size, -fps, -look, -preset
  bool record_shaped = false;                // any of those given
  std::string contact_sheet;
  bool stats = false;
  std::vector<KeyPress> presses;
  size_t scene = 0;  // --scene: where the run starts to be seen and heard (0: the start)
  size_t until = 0;  // --until: the run ends where this scene begins (0: at the end)
  bool loop = false;  // --loop: live play starts over after the ending
  // Live window.
  bool fullscreen = false;
  int scale = 3;
  std::string scaling = "sharp";
  bool sync_report = false;
  bool exact_keys = false;  // --keys exact: no Esc held for the demo
  int volume = 100;              // --volume, per cent
  std::string screenshot_dir = ".";  // where S and F12 save the frame on screen

  bool help = false;
  bool version = false;
  bool list_scenes = false;
  bool no_config = false;

  // Any output of the virtual machine, or --headless, chooses it.
  bool Virtual() const {
    return headless || !frames_dir.empty() || !frame_hashes.empty() || !timeline.empty() ||
           !wav.empty() || !record.empty() || !presses.empty() || !contact_sheet.empty() || stats;
  }
};

struct UsageError {
  std::string reason;
};

// Throws UsageError with a one-line reason.
Options ParseOptions(const std::vector<std::string>& args);
// The same onto options already set (from the config file): later options win.
void ApplyOptions(Options& o, const std::vector<std::string>& args);
// Whether `name` is one of the long options, spelt out whole.
bool IsLongOption(const std::string& name, bool* takes_value);
// `data_folder`: the folder this run would read, for the last line of both.
std::string UsageText(const std::string& data_folder = "");
std::string VersionText(const std::string& data_folder = "");

}  // namespace app
