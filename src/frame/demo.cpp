// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame/demo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "frame/data_files.h"
#include "platform/exit_codes.h"
#include "platform/interrupt.h"
#include "platform/utf8_path.h"

namespace frame {

// Runs the scenes in order on one machine and gives them their shared tools: page and palette
// operations, fades, music and cue waits. RunDemo takes the buffers from the pool, builds a single
// Demo and starts graphics and music before the first scene that is not text mode. Scenes follow
// the song through WaitCue and PollMusic, which refresh Info and throw once a cue can no longer
// come. Failures and aborts travel up as exceptions; RunDemo shuts the machine down first and then
// turns a DemoExit into text and an exit code.
std::string SceneKey(const char* name) {
  std::string key;
  for (const char* c = name; *c; ++c) {
    key += *c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return key;
}

// Returns the scene's index, or -1 when nothing matches. Scene 0 cannot be chosen, by number or by
// name. Only the scene names have spaces turned into hyphens, so a scene called "Big Fire" is
// found as "big-fire" but not as "big fire".
int FindScene(const std::vector<Scene>& scenes, const std::string& key_or_number) {
  std::string s = key_or_number;
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Three digits at most keep stoi from overflowing; a longer number is compared as a name
  // instead.
  if (!s.empty() && s.size() <= 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int n = std::stoi(s);
    return n >= 1 && n < static_cast<int>(scenes.size()) ? n : -1;
  }
  for (size_t i = 1; i < scenes.size(); ++i) {
    if (SceneKey(scenes[i].name) == s) return static_cast<int>(i);
  }
  return -1;
}

DemoBuffers DemoBuffers::Allocate(MemoryPool& pool) {
  DemoBuffers b;
  b.pageA = pool.Allocate(kPageBytes, "DemoRun(PageA)");
  b.pageB = pool.Allocate(kPageBytes, "DemoRun(PageB)");
  b.pageC = pool.Allocate(kPageBytes, "DemoRun(PageC)");
  b.tableA = pool.Allocate(kTableBytes, "DemoRun(TableA)");
  b.tableB = pool.Allocate(kTableBytes, "DemoRun(TableB)");
  b.tableC = pool.Allocate(kTableBytes, "DemoRun(TableC)");
  return b;
}

// The explicit loop is needed because C++ destroys members in reverse order of declaration.
DemoBuffers::~DemoBuffers() {
  // Released in the order they were allocated.
  for (MemoryBlock* m : {&pageA, &pageB, &pageC, &tableA, &tableB, &tableC}) m->Release();
}

Demo::Demo(platform::Machine& m, DemoBuffers& buffers, MemoryPool& pool, DemoConfig cfg)
    : config(std::move(cfg)),
      Screen(m.Screen()),
      PageA(buffers.pageA.As<Page>()),
      PageB(buffers.pageB.As<Page>()),
      PageC(buffers.pageC.As<Page>()),
      TableA(buffers.tableA.As<Table>()),
      TableB(buffers.tableB.As<Table>()),
      TableC(buffers.tableC.As<Table>()),
      machine_(m),
      pool_(pool) {}

void Demo::SetVideoMode(uint8_t mode) { machine_.SetMode(mode); }

// Never the same page twice, so the loop goes a vector at a time.
void Demo::AddPage(const Page& __restrict source, Page& __restrict destination) {
  for (int o = 0; o < kPageBytes; ++o) {
    // The sum wraps modulo 256 and does not saturate: 200 + 100 is stored as 44.
    destination[o] = static_cast<uint8_t>(destination[o] + source[o]);
  }
}

void Demo::AddPages(const Page& __restrict a, const Page& __restrict b, Page& __restrict destination) {
  for (int o = 0; o < kPageBytes; ++o) destination[o] = static_cast<uint8_t>(a[o] + b[o]);
}

void Demo::ClearOutside(Page& page, const Rect& visible) {
  constexpr int w = platform::kScreenWidth;
  std::fill(page.begin(), page.begin() + visible.top * w, 0);
  std::fill(page.begin() + visible.bottom * w, page.end(), 0);
  // A row's right margin and the next one's left are one run of a few dozen bytes,
  // cleared sixteen at a time (the page builds of WebAssembly make a memset a call).
  auto clear = [&page](int from, int to) {
    uint8_t* const p = page.data();
    if (to - from < 16) {
      std::fill(p + from, p + to, 0);
      return;
    }
    for (; to - from > 16; from += 16) std::memset(p + from, 0, 16);
    std::memset(p + to - 16, 0, 16);
  };
  if (visible.top >= visible.bottom) return;
  clear(visible.top * w, visible.top * w + visible.left);
  for (int y = visible.top; y + 1 < visible.bottom; ++y) clear(y * w + visible.right, (y + 1) * w + visible.left);
  clear((visible.bottom - 1) * w + visible.right, visible.bottom * w);
}

void Demo::SetPalette(const Palette& p) {
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<uint8_t>(i), p.r[i], p.g[i], p.b[i]);
}

// Touches the registers only; a Palette held by the scene keeps its colours and can be shown again
// with SetPalette.
void Demo::BlackenRegisters() {
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<uint8_t>(i), 0, 0, 0);
}

namespace {

template <class Rule>
void ForEachComponent(Palette& p, Rule rule) {
  for (auto* plane : {&p.r, &p.g, &p.b}) {
    for (uint8_t& c : *plane) rule(c);
  }
}

template <class Rule>
void ForEachComponent(Palette& p, const Palette& t, Rule rule) {
  for (int i = 0; i < 256; ++i) {
    rule(p.r[i], t.r[i]);
    rule(p.g[i], t.g[i]);
    rule(p.b[i], t.b[i]);
  }
}

}  // namespace

void Demo::StepToWhite(Palette& p) {
  // 63 is the top of the VGA DAC's six-bit range, so a component stays there once it arrives.
  ForEachComponent(p, [](uint8_t& c) { if (c < 63) ++c; });
}

void Demo::StepToBlack(Palette& p) {
  ForEachComponent(p, [](uint8_t& c) { if (c > 0) --c; });
}

// Components already below the target stay put, so p ends equal to t only if it started at or
// above t everywhere. With a target of 10, 40 needs 30 steps, while 5 remains 5.
void Demo::StepDownToward(Palette& p, const Palette& t) {
  ForEachComponent(p, t, [](uint8_t& c, uint8_t target) { if (c > target) --c; });
}

void Demo::StepUpToward(Palette& p, const Palette& t) {
  ForEachComponent(p, t, [](uint8_t& c, uint8_t target) { if (c < target) ++c; });
}

// Writes the scaled colours straight to the registers and leaves t as it is. A component of 40 at
// level 8 of 32 gives 8 * (40 / 32) = 10; level equal to steps gives t itself, level 0 black.
// steps must not be 0.
void Demo::ScaledPalette(const Palette& t, int level, int steps) {
  const double n = steps;
  auto scale = [level, n](uint8_t c) { return static_cast<uint8_t>(Round(level * (c / n))); };
  for (int i = 0; i < 256; ++i) {
    SetDacEntry(static_cast<uint8_t>(i), scale(t.r[i]), scale(t.g[i]), scale(t.b[i]));
  }
}

namespace {

// One fade: 64 steps of show, step, wait.
template <class Step>
void Fade(Demo& d, Palette& p, int w, Step step) {
  // Showing before stepping means the first pass shows p unchanged and the last shows it after 63
  // steps, just enough to take a component from 63 to 0. The fade lasts 64 * w retraces and leaves
  // the result in p.
  for (int s = 0; s < 64; ++s) {
    d.SetPalette(p);
    step(p);
    for (int i = 0; i < w; ++i) d.WaitRetrace();
  }
}

}  // namespace

void Demo::FadeToWhite(Palette& p, int w) { Fade(*this, p, w, StepToWhite); }

void Demo::FadeToBlack(Palette& p, int w) { Fade(*this, p, w, StepToBlack); }

void Demo::FadeDownToward(Palette& p, const Palette& t, int w) {
  Fade(*this, p, w, [&t](Palette& q) { StepDownToward(q, t); });
}

void Demo::FadeUpToward(Palette& p, const Palette& t, int w) {
  Fade(*this, p, w, [&t](Palette& q) { StepUpToward(q, t); });
}

void Demo::FadeInScaled(const Palette& t) {
  for (int k = 0; k <= 32; ++k) {
    ScaledPalette(t, k);
    WaitRetrace();
  }
}

void Demo::FadeOutScaled(const Palette& t) {
  for (int k = 32; k >= 0; --k) {
    ScaledPalette(t, k);
    WaitRetrace();
  }
}

void Demo::FadeEvenlyToWhite() {
  for (int k = 0; k <= 63; ++k) {
    const auto grey = static_cast<uint8_t>(k);
    for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<uint8_t>(i), grey, grey, grey);
    WaitRetrace();
  }
}

void Demo::StartMusic(const std::string& file_name) {
  // The bare name is kept first so that MusicKitExit has something to report when the lookup
  // throws.
  music_path_ = file_name;
  try {
    music_path_ = FindDataFile(config.data_dir, file_name);
  } catch (const DataFileError&) {
    // Every lookup failure ends up as "file does not exist", including a missing or unreadable
    // folder; the DOS code is dropped.
    throw MusicKitExit(platform::MusicError{platform::kMusicFileDoesNotExist});
  }
  // The kit loads the module into what the six buffers left of memory.
  std::error_code ec;
  auto size = std::filesystem::file_size(platform::PathOf(music_path_), ec);
  // If the size cannot be read, the memory check is skipped and the machine's StartMusic still
  // gets its try.
  if (!ec && !pool_.Take(static_cast<int64_t>(size))) {
    throw MusicKitExit(platform::MusicError{
        platform::kMusicOutOfMemory,
        std::to_string(size) + " bytes, more than the memory the run has left"});
  }
  try {
    machine_.StartMusic(music_path_);
  } catch (const platform::MusicError& e) {
    throw MusicKitExit(e);
  }
}

// Builds the exit without throwing it; the callers throw. The message is the console's text, while
// the note explains the cause and goes to the diagnostics stream if there is one.
DemoExit Demo::MusicKitExit(const platform::MusicError& e) const {
  namespace fs = std::filesystem;
  // The module's file itself failed (66), or the kit could not play what it read (65).
  const bool file_failed = e.code == platform::kMusicFileDoesNotExist ||
                           e.code == platform::kMusicUnableToOpenFile ||
                           e.code == platform::kMusicUnableToReadFile;
  std::string note;
  if (e.code == platform::kMusicFileDoesNotExist) {
    std::error_code ec;
    fs::path folder = fs::absolute(config.data_dir.empty() ? "." : config.data_dir, ec);
    note = music_path_ + ": not found in " + folder.lexically_normal().string() +
           "; give the data folder with --data DIR";
  } else {
    std::string why = e.detail;
    if (why.empty()) {
      why = e.code == platform::kMusicInvalidModule ? "not a module the player can play"
                                                    : platform::MusicErrorMessage(e.code);
    }
    note = music_path_ + ": " + why;
  }
  return DemoExit{file_failed ? platform::kExitNoInput : platform::kExitDataError,
                  std::string("MIDAS Error: ") + platform::MusicErrorMessage(e.code) + "\n",
                  "firechronicle: " + note + "\n"};
}

void Demo::StopMusic() { machine_.StopMusic(); }

platform::MusicStatus Demo::Poll() {
  platform::MusicStatus s = machine_.PollMusic();
  Info = {s.position, s.row};
  return s;
}

void Demo::GiveUpAfter(const platform::MusicStatus& s, int64_t& from) {
  if (from < 0) from = s.rows_heard - 1;  // the row the wait began in
  if (s.cycle_rows <= 0) return;
  // The rows of the repeating part are all the song will ever play again: once the
  // wait has been through a whole pass of them and one row more, a cue that did not
  // hold never will. A scripted key may change what the demo waits for, so the pass
  // counts from the last one at the earliest.
  const int64_t first = std::max({from, s.repeat_start, s.quiet_from});
  if (s.rows_heard - 1 - first >= s.cycle_rows + 1) {
    throw platform::MachineExit{
        platform::kExitEndless, "the music never reached the demo's next cue (position " + std::to_string(s.position) +
               ", row " + std::to_string(s.row) + " now); gave up after a whole pass of the song's repeating part"};
  }
}

PlayInfo Demo::PollMusic(std::initializer_list<Cue> awaited) {
  platform::MusicStatus s = Poll();
  const bool same = awaited.size() == awaited_count_ &&
                    std::equal(awaited.begin(), awaited.end(), awaited_.begin());
  if (!same) {
    // A new phase of the loop: its conditions are watched from this poll on.
    awaited_count_ = std::min(awaited.size(), awaited_.size());
    std::copy_n(awaited.begin(), awaited_count_, awaited_.begin());
    loop_watch_from_ = -1;
  }
  if (awaited_count_ == 0) return Info;
  if (std::any_of(awaited.begin(), awaited.end(), [this](const Cue& c) { return c.Holds(Info); })) {
    loop_watch_from_ = -1;
    return Info;
  }
  GiveUpAfter(s, loop_watch_from_);
  return Info;
}

void Demo::AbortDemo() { throw DemoExit{platform::kExitAborted, ""}; }

void Demo::WaitCue(const Cue& cue) {
  int64_t from = -1;
  for (;;) {
    if (EscPressed()) AbortDemo();
    platform::MusicStatus s = Poll();
    if (cue.Holds(Info)) break;
    GiveUpAfter(s, from);
  }
  RestartGiveUpCount();
}

// Does not return. The text has at least three digits, so code 2 reads "Runtime error 002", while
// the exit carries the full code.
void Demo::RuntimeError(int code, const std::string& place) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", code % 1000);
  throw DemoExit{code, std::string("Runtime error ") + number + " at " + place + ".\n"};
}

int RunDemo(platform::Machine& machine, const DemoConfig& config, const std::vector<Scene>& scenes,
            const SceneObserver& observer) {
  try {
    MemoryPool pool(config.memory_bytes);
    DemoBuffers buffers = DemoBuffers::Allocate(pool);
    Demo d(machine, buffers, pool, config);
    // Every way out: the music first, then text mode, then the open console line ended.
    auto shut_down = [&] {
      if (machine.MusicPlaying()) machine.StopMusic();
      d.SetVideoMode(platform::kTextMode);
      if (d.ConsoleLineOpen()) d.ConsoleWrite("\n");
    };
    try {
      bool show_started = false;
      for (size_t i = 0; i < scenes.size(); ++i) {
        if (!scenes[i].text_mode && !show_started) {
          d.SetVideoMode(platform::kGraphicsMode);
          d.StartMusic("cfire.s3m");
          show_started = true;
        }
        // After the observer: a live run parked at this scene may be sent on to the next.
        if (observer) observer(i, scenes[i].name);
        d.SetFastForward(i < config.first_scene);
        d.RestartGiveUpCount();
        scenes[i].run(d);
      }
    } catch (const platform::MusicError& e) {
      // The player failed while the scenes ran.
      shut_down();
      throw d.MusicKitExit(e);
    } catch (...) {
      shut_down();
      throw;
    }
    shut_down();  // the ending normally has stopped the music
    return 0;  // buffers released in allocation order as they leave scope
  } catch (const DemoExit& e) {
    if (!e.message.empty()) machine.ConsoleWrite(e.message);
    if (!e.note.empty()) {
      if (config.diagnostics) *config.diagnostics << e.note << std::flush;
      else machine.ConsoleWrite(e.note);
    }
    return e.code;
  }
}

}  // namespace frame
