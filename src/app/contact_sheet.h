// SPDX-License-Identifier: GPL-3.0-or-later
// --contact-sheet: the demo at a glance in one PNG. A frame from the middle of each
// graphic scene at its own 320x200 size in a 4x3 grid, the scene's name under each in
// the demo's own font, and the last cell the title card's words.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/demo.h"
#include "platform/virtual_machine.h"

namespace app {

// The font sheet picture (kirja.dpf) and its palette.
struct FontSheet {
  frame::Page pixels{};
  std::array<uint8_t, 768> palette{};
};
// Throws output::OutputError when the data folder has no readable font sheet.
FontSheet LoadFontSheet(const std::string& data_dir);

// What a first pass of the run finds out: the frames each scene shows and what the
// title card writes on the console.
struct SceneSurvey {
  std::vector<int64_t> frames;  // per scene, in run order
  std::string title_text;
};
// Runs the demo once with no output; `prepare` adds the run's key presses.
SceneSurvey SurveyScenes(const frame::DemoConfig& config, const std::vector<frame::Scene>& scenes,
                         const std::function<void(platform::VirtualMachine&)>& prepare);

// The title card's words as the sheet shows them: the console text without the dots
// of its precalculation, one word a line.
std::vector<std::string> TitleWords(const std::string& console_text);

inline constexpr int kSheetColumns = 4;
inline constexpr int kSheetRows = 3;
inline constexpr int kSheetGap = 8;
inline constexpr int kSheetLabel = 16;  // the strip under each picture for its name
inline constexpr int kSheetWidth = kSheetColumns * 320 + (kSheetColumns + 1) * kSheetGap;
inline constexpr int kSheetHeight = kSheetRows * (200 + kSheetLabel) + (kSheetRows + 1) * kSheetGap;

// Keeps the middle frame of each scene as the run goes.
class ContactSheet : public platform::FrameSink {
 public:
  // `frames_per_scene` from the survey: scene i keeps its frame frames/2 (from 0).
  explicit ContactSheet(std::vector<int64_t> frames_per_scene);
  void SceneStarted(size_t index, const char* name);
  void OnFrame(int64_t k, const platform::DisplayMemory& screen,
               const platform::DacRegisters& dac) override;

  // The whole sheet as RGB rows, kSheetWidth x kSheetHeight.
  std::vector<uint8_t> Render(const FontSheet& font, const std::vector<std::string>& title_words) const;
  // Throws output::OutputError.
  void Write(const std::string& path, const FontSheet& font,
             const std::vector<std::string>& title_words) const;

 private:
  struct Cell {
    std::string name;
    bool kept = false;
    platform::DisplayMemory screen{};
    platform::DacRegisters dac{};
  };
  std::vector<int64_t> wanted_;
  std::vector<Cell> cells_;  // per scene as it starts
  int64_t seen_ = 0;         // frames of the current scene so far
};

// Writes an 8-bit RGB PNG. Throws output::OutputError.
void WriteRgbPng(const std::string& path, const uint8_t* rgb, int width, int height);

}  // namespace app
