// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/live_run.h"

#ifdef FC_HAVE_LIVE

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/options.h"
#include "frame/data_files.h"
#include "frame/dpf.h"
#include "output/icon.h"
#include "output/png.h"
#include "platform/live/machine.h"
#include "platform/os.h"

namespace app {

namespace {

constexpr int kIconSize = 128;  // as the desktop entry's

// The desktop entry's icon is made from the closing picture; the window's comes from
// the picture of the data being played. None when it cannot be read: the run itself
// reports what is wrong with the data.
std::vector<uint8_t> WindowIcon(const std::string& data_dir) {
  try {
    const std::string path = frame::FindDataFile(data_dir, "resume.dpf");
    // Only a plain file of a picture's size: a FIFO would block, a huge file cost memory.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > (1u << 20) || ec) {
      return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof()) return {};
    frame::DpfPicture pic = frame::DecodeDpf(bytes.data(), bytes.size());
    return output::IconRgba(pic.pixels.data(), pic.palette.data(), kIconSize);
  } catch (...) {
    return {};
  }
}

}  // namespace

int RunLivePlay(const Options& o, const std::vector<frame::Scene>& scenes, std::ostream& out,
                std::ostream& err) {
  platform::LiveConfig live;
  live.fullscreen = o.fullscreen;
  live.scale = o.scale;
  live.scaling = platform::ParseScaling(o.scaling);  // the option parser allows only the three
  live.sync_report = o.sync_report;
  live.exact_keys = o.exact_keys;
  live.words_in_title = !platform::os::MessagesSeen();
  live.volume = o.volume;
  live.keep_window = o.loop;
  for (const frame::Scene& s : scenes) live.scene_names.push_back(s.name);
  live.save_screenshot = [dir = o.screenshot_dir](int64_t k, const platform::DisplayMemory& screen,
                                                  const platform::DacRegisters& dac) {
    char name[40];
    std::snprintf(name, sizeof name, "firechronicle-%06lld.png", static_cast<long long>(k));
    const std::string path = (std::filesystem::path(dir) / name).string();
    try {
      output::WriteIndexedPng(path, screen.data(), dac);
    } catch (const output::OutputError& e) {
      return "no screenshot: " + e.what;
    }
    return "saved " + path;
  };
  live.icon_rgba = WindowIcon(o.data_dir);
  if (!live.icon_rgba.empty()) live.icon_size = kIconSize;
  frame::DemoConfig config;
  config.data_dir = o.data_dir;
  live.first_scene = o.scene;
  return platform::RunLive(live, out, err, [&](platform::Machine& m, platform::LiveStart& start) {
    // A later start, from --scene or a jump key: the run begins from the top, unseen,
    // and is handed to the window as that scene begins.
    frame::DemoConfig run_config = config;
    run_config.first_scene = start.FirstScene();
    run_config.diagnostics = &start.Diagnostics();
    struct ClipEnd {};
    try {
      int code = frame::RunDemo(m, run_config, scenes, [&](size_t index, const char*) {
        if (o.until > 0 && index >= o.until && index >= run_config.first_scene) throw ClipEnd{};
        start.SceneStarted(index, scenes.size());
        if (run_config.first_scene > 0 && index == run_config.first_scene && !start.HandOver()) {
          ++run_config.first_scene;  // this one unseen too
        }
      });
      if (code != 0 || !o.loop) return code;
    } catch (const ClipEnd&) {
      if (!o.loop) return 0;
    }
    // Over again, from the first scene of the clip; the window stays.
    throw platform::SceneJump{std::max<size_t>(o.scene, 1)};
  });
}

}  // namespace app

#endif
