// SPDX-License-Identifier: GPL-3.0-or-later
// The demo frame: the six buffers, the palettes, the display and palette primitives,
// the fades, the music interface, the cue waits, the shared random generator and the
// exits. Scenes receive a Demo and use nothing else of the machine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "frame/cue.h"
#include "frame/memory.h"
#include "frame/types.h"
#include "platform/keys.h"
#include "platform/machine.h"

namespace frame {

// How LoadDpf treats the palette bytes of a picture, entry by entry.
enum class PaletteHandling {
  Keep,                         // PicturePalette := file
  KeepScreenWhite,              // ... and ScreenPalette := 63, 63, 63
  KeepScreenAndRegistersBlack,  // ... and ScreenPalette := 0 and the register black
  KeepRegistersBlack,           // register black, then PicturePalette := file
  StraightToRegisters,          // register := file; neither palette changes
  Drop,                         // read and thrown away
  ZeroPicture,                  // PicturePalette := 0, the file's bytes thrown away
};

// Every way out of the run: Esc (1), a run-time error (203, an I/O error number), a
// music-kit error (0). Unwinds to the demo run, which cleans up and reports.
struct DemoExit {
  int code;
  std::string message;  // written on the console after the clean-up; may be empty
  std::string note = {};  // our own line after it, for standard error; may be empty
};

struct DemoConfig {
  std::string data_dir = ".";
  // Memory the six buffers, the module and the scenes' own blocks may take; the
  // default is plenty. Tests shrink it to reach the out-of-memory exits.
  int64_t memory_bytes = 16 << 20;
  // A later start (an index into the scene list): the scenes before it still run, to
  // leave the state they leave, but their console words are not written. Read as each
  // scene begins, after the observer, which may move it on.
  size_t first_scene = 0;
  // Where our own lines after a kit error go ("firechronicle: ..."); the console when null.
  std::ostream* diagnostics = nullptr;
};

class Demo;

// The shared random generator: seed := seed * kRandMultiplier + kRandIncrement (mod 2^32).
inline constexpr uint32_t kRandMultiplier = 134775813u;
inline constexpr uint32_t kRandIncrement = 1u;

// One scene procedure of the run and the name it is shown by.
struct Scene {
  const char* name;
  void (*run)(Demo&);
  // Runs in text mode, in silence (the title card). Before the first scene that does
  // not, graphics mode comes on and the music starts.
  bool text_mode = false;
};

// The name a scene is chosen by: lower case, words joined by hyphens ("first-chronicle").
std::string SceneKey(const char* name);
// The scene a --scene value names: its key (any case) or its number 1..n-1 (the title card, 0,
// is where every run starts anyway). -1 when it names none.
int FindScene(const std::vector<Scene>& scenes, const std::string& key_or_number);

// The six work buffers of the run.
struct DemoBuffers {
  MemoryBlock pageA, pageB, pageC, tableA, tableB, tableC;
  DemoBuffers() = default;
  DemoBuffers(DemoBuffers&&) = default;
  DemoBuffers& operator=(DemoBuffers&&) = default;
  ~DemoBuffers();
  // Allocates the six in order; error 203 when they do not fit.
  static DemoBuffers Allocate(MemoryPool& pool);
};

class Demo {
 public:
  Demo(platform::Machine& machine, DemoBuffers& buffers, MemoryPool& pool, DemoConfig config);

  const DemoConfig config;

  Page& Screen;
  Page& PageA;
  Page& PageB;
  Page& PageC;
  Table& TableA;
  Table& TableB;
  Table& TableC;

  Palette PicturePalette;
  Palette ScreenPalette;
  PlayInfo Info;  // what the last PollMusic saw

  // --- display ---
  void SetVideoMode(uint8_t mode);
  static void ClearPage(Page& page) { page.fill(0); }
  static void CopyPage(const Page& source, Page& destination) {
    if (&source != &destination) destination = source;
  }
  // destination[o] := destination[o] + source[o] mod 256; two different pages.
  static void AddPage(const Page& source, Page& destination);
  // destination[o] := a[o] + b[o] mod 256; the destination is neither of the two.
  static void AddPages(const Page& a, const Page& b, Page& destination);
  // Clears every byte of the page outside `visible`.
  static void ClearOutside(Page& page, const Rect& visible);
  void SetDacEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    machine_.WriteDac(index, r, g, b);
  }
  void WaitRetrace() { machine_.WaitRetrace(); }

  // --- palette steps (no waiting) ---
  void SetPalette(const Palette& p);
  // Every register black; no palette changes.
  void BlackenRegisters();
  static void StepToWhite(Palette& p);
  static void StepToBlack(Palette& p);
  static void StepDownToward(Palette& p, const Palette& t);
  static void StepUpToward(Palette& p, const Palette& t);
  // register := Round(level * (c / steps)) for every component c of t.
  void ScaledPalette(const Palette& t, int level, int steps = 32);

  // --- fades: SetPalette, then the step, then w retrace waits; 64 steps ---
  void FadeToWhite(Palette& p, int w);
  void FadeToBlack(Palette& p, int w);
  void FadeDownToward(Palette& p, const Palette& t, int w);
  void FadeUpToward(Palette& p, const Palette& t, int w);
  // ScaledPalette(t, k) and one retrace wait for k = 0..32.
  void FadeInScaled(const Palette& t);
  // The same down: k = 32..0.
  void FadeOutScaled(const Palette& t);
  // Every register the same grey k and one retrace wait, k = 0..63; the palettes stay.
  void FadeEvenlyToWhite();

  // --- music and cues ---
  void StartMusic(const std::string& file_name);
  void StopMusic();
  bool MusicPlaying() const { return machine_.MusicPlaying(); }
  // A frame loop's poll names the conditions that would end it or move it on to its
  // next phase, as it stands; it gives up by the same rule as WaitCue once none of them
  // has held for a whole pass plus one row since they were first named. A loop that
  // still has frames of its own to count names none, and never gives up.
  PlayInfo PollMusic(std::initializer_list<Cue> awaited = {});
  // The keyboard port holds the make code `code` (a level test of the last event).
  bool KeyDown(uint8_t code) { return machine_.ReadKeyboardPort() == code; }
  bool EscPressed() { return KeyDown(platform::kKeyEsc); }
  [[noreturn]] void AbortDemo();
  // Gives up (MachineExit, exit 4) once it has waited through a whole pass of the
  // song's repeating part plus one row without the cue holding: then it never will.
  void WaitCue(const Cue& cue);
  // The frame loops' count starts again at each scene and after each cue wait.
  void RestartGiveUpCount() {
    loop_watch_from_ = -1;
    awaited_count_ = 0;
  }

  // --- pictures ---
  void LoadDpf(const std::string& file_name, Page& destination, PaletteHandling handling);
  // The same from bytes in memory (fuzzing, tools).
  void LoadDpfBytes(const uint8_t* data, size_t size, Page& destination, PaletteHandling handling);
  // Reads and decodes the demo's pictures now (kDataFileNames), so that a scene's
  // LoadDpf is a copy; one that cannot be read fails later, at its LoadDpf, as it did.
  void PreloadPictures();
  // The pixels PreloadPictures read for `file_name`; null when it did not, or could not.
  const Page* PreloadedPixels(const std::string& file_name) const;

  // --- the shared random generator ---
  uint32_t RandSeed = 0;
  // An integer in 0..n-1.
  uint16_t Random(uint16_t n) {
    NextSeed();
    return static_cast<uint16_t>((static_cast<uint64_t>(RandSeed) * n) >> 32);
  }
  // A real in [0, 1).
  double Random() {
    NextSeed();
    return RandSeed / 4294967296.0;
  }

  // --- the rest of the machine ---
  void ConsoleWrite(const std::string& text) {
    if (!fast_forward_) machine_.ConsoleWrite(text);
    if (!fast_forward_ && !text.empty()) console_line_open_ = text.back() != '\n';
  }
  // On while the run passes the scenes before a later start.
  void SetFastForward(bool on) { fast_forward_ = on; }
  // Nobody sees this scene: it need only do the work whose result a later scene reads.
  bool Unseen() const { return fast_forward_; }
  // The last console line has no line break yet (the title card's dots).
  bool ConsoleLineOpen() const { return console_line_open_; }
  // A music-kit failure as the run ends on it: the kit's line, ours, the exit code.
  DemoExit MusicKitExit(const platform::MusicError& e) const;
  // A block of the run's memory that goes back to the pool when released.
  MemoryBlock Allocate(size_t bytes, const char* place) { return pool_.Allocate(bytes, place); }
  [[noreturn]] static void RuntimeError(int code, const std::string& place);

  // The program-wide variables of a scene (counters, states carried from one scene to
  // a later one): one value-initialised T per run, so every run starts them at zero.
  template <class T>
  T& Globals() {
    std::shared_ptr<void>& slot = globals_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  platform::Machine& machine_;
  // What PreloadPictures read; shared_ptr, as the type is dpf.cpp's own. Before the
  // globals, so that it outlives them: a scene's thread may still read a picture.
  std::shared_ptr<struct PreloadedPictures> preloaded_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> globals_;
  bool fast_forward_ = false;
  void NextSeed() { RandSeed = RandSeed * kRandMultiplier + kRandIncrement; }
  platform::MusicStatus Poll();
  void GiveUpAfter(const platform::MusicStatus& s, int64_t& from);
  int64_t loop_watch_from_ = -1;
  std::array<Cue, 4> awaited_{};  // what the frame loop named at its last poll
  size_t awaited_count_ = 0;
  bool console_line_open_ = false;
  std::string music_path_;  // the module as found, for our line after a kit error
  template <class Source>
  void DecodeDpfInto(Source& src, Page& destination, PaletteHandling handling);

  MemoryPool& pool_;
};

// Called as each scene starts (index into the list, name); for statistics and capture.
using SceneObserver = std::function<void(size_t index, const char* name)>;

// The whole run: buffers, title card (the first scene), graphics mode, music, the
// graphic scenes, text mode. Returns the exit code; every exit has stopped the music,
// restored text mode and written its message on the console.
int RunDemo(platform::Machine& machine, const DemoConfig& config, const std::vector<Scene>& scenes,
            const SceneObserver& observer = {});

}  // namespace frame
