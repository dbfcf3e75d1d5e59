// SPDX-License-Identifier: GPL-3.0-or-later
// The speed of the demo's work: each scene's frame pass on the state its scene
// prepares, the picture reader, the title card's precalculation, and whole headless
// runs of the shipped demo (the last with the work of every scene's frames).
//
// A pass is the scene's own <Scene>Draw, measured without its retrace wait and music
// poll: that time is the machine's, not the scene's. Scenes without a frame loop of
// their own are measured inside the whole run instead (SceneWork).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "app/stats.h"
#include "frame/demo.h"
#include "output/crt_look.h"
#include "frame/dpf.h"
#include "platform/virtual_machine.h"
#include "output/frame_hashes.h"
#include "platform/module_player.h"
#include "scenes/balls.h"
#include "scenes/block_landscape.h"
#include "scenes/burning_words.h"
#include "scenes/chronicle.h"
#include "scenes/rolling_picture.h"
#include "scenes/scenes.h"
#include "scenes/vortex_landscape.h"
#include "scenes/war_picture.h"

namespace {

const std::string kData = FC_DATA_DIR;

bool HaveData(benchmark::State& state) {
  if (std::filesystem::exists(kData + "/cfire.s3m")) return true;
  state.SkipWithError(("the shipped data is not in " + kData).c_str());
  return false;
}

// A Demo on the virtual machine in graphics mode with the music started, as a scene
// finds it.
struct Bench {
  std::ostringstream console;
  platform::VirtualMachine vm{console};
  frame::MemoryPool pool{16 << 20};
  frame::DemoBuffers buffers = frame::DemoBuffers::Allocate(pool);
  std::unique_ptr<frame::Demo> demo;
  explicit Bench(bool music = true) {
    vm.EnableGiveUp(false);
    frame::DemoConfig config;
    config.data_dir = kData;
    demo = std::make_unique<frame::Demo>(vm, buffers, pool, config);
    if (music) {
      demo->SetVideoMode(platform::kGraphicsMode);
      demo->StartMusic("cfire.s3m");
    }
  }
  frame::Demo& d() { return *demo; }
};

using frame::Demo;

// --- the scenes' frame passes ---

void BM_BurningWordsFrame(benchmark::State& state) {
  if (!HaveData(state)) return;
  Bench b;
  Demo& d = b.d();
  scenes::SetUpBurningWords(d);  // the letters from the font sheet, softened
  d.Globals<scenes::BurningWordsVars>().FireLevel = 40;
  for (auto _ : state) {
    scenes::BurningWordsDraw(d);
    benchmark::DoNotOptimize(d.Screen.data());
  }
}
BENCHMARK(BM_BurningWordsFrame);

void BM_BallsFrame(benchmark::State& state) {
  if (!HaveData(state)) return;
  Bench b;
  Demo& d = b.d();
  scenes::BallsVars& v = d.Globals<scenes::BallsVars>();
  Demo::ClearPage(d.PageA);
  scenes::FillLensTables(v);
  scenes::BuildLensTemplate(v, d.PageA);
  Demo::ClearPage(d.PageB);
  d.LoadDpf("kuulat.dpf", d.PageB, frame::PaletteHandling::KeepRegistersBlack);
  Demo::ClearPage(d.PageA);
  for (int i = 1; i <= 10; ++i) v.BallPhase[i] = static_cast<uint16_t>(64 * i);
  for (int i = 1; i <= 630; ++i) v.PathSin[i] = std::sin(i / 50.0);
  for (auto _ : state) {
    scenes::BallsDraw(d, v);
    Demo::ClearPage(d.PageA);  // no trails yet
    benchmark::DoNotOptimize(d.Screen.data());
  }
}
BENCHMARK(BM_BallsFrame);

void BM_RollingPictureFrame(benchmark::State& state) {
  if (!HaveData(state)) return;
  Bench b;
  Demo& d = b.d();
  scenes::RollingPictureVars& v = d.Globals<scenes::RollingPictureVars>();
  // The roll starts from the balls' last frame; the balls picture stands in for it.
  d.LoadDpf("kuulat.dpf", d.PageB, frame::PaletteHandling::Keep);
  scenes::FillRollSource(v, d.PageB);
  scenes::FillRowTables(v);
  for (auto _ : state) {
    ++v.RollFrame;
    scenes::RollingPictureDraw(d, v);
    benchmark::DoNotOptimize(d.Screen.data());
  }
}
BENCHMARK(BM_RollingPictureFrame);

// Both chronicles run this pass; only their pages of text differ.
void BM_ChronicleFrame(benchmark::State& state) {
  if (!HaveData(state)) return;
  Bench b;
  Demo& d = b.d();
  const scenes::RingTrig trig = scenes::MakeRingTrig();
  d.LoadDpf("war.dpf", d.PageB, frame::PaletteHandling::Drop);
  d.LoadDpf("kirja.dpf", d.PageC, frame::PaletteHandling::ZeroPicture);
  scenes::FillChroniclePalette(d.PicturePalette);
  scenes::FillChronicleRings(trig, d.TableA, d.TableB);
  for (uint8_t& p : d.PageC) {
    if (p != 0) p = static_cast<uint8_t>(p + 60 + d.Random(70));
  }
  const scenes::HeatProfileTable profile = scenes::MakeHeatProfile();
  for (uint8_t& p : d.PageB) p = static_cast<uint8_t>(p / 2);
  uint16_t sway = 69;
  // The first thirty frames fill the vortex before it shows.
  for (int i = 0; i < 30; ++i) scenes::StepHeat(d, profile, sway, d.TableC);
  static const scenes::ChronicleLine kLines[] = {
      {10, 20, 2, "oct 23 1993 the i.r.a."}, {10, 40, 2, "bombing of a belfast"},
      {10, 60, 2, "fish shop kills 10."},    {10, 80, 2, "days later protestant"},
      {10, 100, 2, "extremists murder"},     {10, 120, 2, "seven in retaliation."}};
  const scenes::RingSpans spans = scenes::MakeChronicleSpans(d.TableA, d.TableB);
  // A page's lines are drawn once, for all the frames that show them.
  frame::Page text;
  scenes::DrawChronicleText(kLines, d.PageC, text);
  int16_t step = 1;
  for (auto _ : state) {
    sway = static_cast<uint16_t>(sway + step);
    if (sway < 70) step = 1;
    if (sway > 90) step = -1;
    scenes::StepHeat(d, profile, sway, d.TableC);
    scenes::ChronicleDraw(d, spans, &text);
    benchmark::DoNotOptimize(d.Screen.data());
  }
}
BENCHMARK(BM_ChronicleFrame);

// A chronicle page's lines from the font sheet, shrunk to a half and a third, onto a
// page: what each frame drew before the lines went onto a layer once per page.
void BM_ChronicleText(benchmark::State& state) {
  if (!HaveData(state)) return;
  Bench b;
  Demo& d = b.d();
  d.LoadDpf("kirja.dpf", d.PageC, frame::PaletteHandling::ZeroPicture);
  const uint8_t step = static_cast<uint8_t>(state.range(0));
  const scenes::ChronicleLine lines[] = {
      {5, 30, step, "Oct 23,1993,The I.R.A."}, {20, 50, step, "bombing of a Belfast"},
      {25, 70, step, "fish shop kills 10,"},    {5, 110, step, "Days later,protestant"},
      {25, 130, step, "extremists murder"},     {10, 150, step, "seven in retaliation,"}};
  for (auto _ : state) {
    scenes::DrawChronicleText(lines, d.PageC, d.PageA);
    benchmark::DoNotOptimize(d.PageA.data());
  }
}
BENCHMARK(BM_ChronicleText)->Arg(2)->Arg(3);

// The chronicle's ring blocks on a cleared page: Arg 0 block by block, Arg 1 one store
// per visible span; Arg 2 the spans' making at set-up.
void BM_ChronicleRingBlocks(benchmark::State& state) {
  Bench b(false);
  Demo& d = b.d();
  scenes::FillChronicleRings(scenes::MakeRingTrig(), d.TableA, d.TableB);
  for (size_t n = 0; n < d.TableC.size(); ++n) d.TableC[n] = static_cast<uint8_t>(n * 7);
  const scenes::RingSpans spans = scenes::MakeChronicleSpans(d.TableA, d.TableB);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      Demo::ClearPage(d.PageA);
      scenes::DrawChronicleVortex(d.PageA, d.TableA, d.TableB, d.TableC);
    } else if (state.range(0) == 1) {
      scenes::FillRingSpans(d.PageA, spans, d.TableC.data());
    } else {
      benchmark::DoNotOptimize(scenes::MakeChronicleSpans(d.TableA, d.TableB).spans.data());
    }
    benchmark::DoNotOptimize(d.PageA.data());
  }
  state.counters["spans"] = static_cast<double>(spans.spans.size());
}
BENCHMARK(BM_ChronicleRingBlocks)->Arg(0)->Arg(1)->Arg(2);

// Arg: the ray stage (0 the first rays over the picture, 2 inside out, 3 the last).
void BM_WarPictureFrame(benchmark::State& state) {
  if (!HaveData(state)) return;
  Bench b;
  Demo& d = b.d();
  scenes::RayTables t;
  scenes::FillRayTables(t);
  d.LoadDpf("war2.dpf", d.PageB, frame::PaletteHandling::StraightToRegisters);
  scenes::AddGrain(d, d.PageB);
  for (int pass = 0; pass < 4; ++pass) scenes::QuickBlurBackdrop(d.PageB);
  scenes::FillRayPalette(d.PicturePalette);
  const scenes::RayWaves waves = scenes::MakeRayWaves();
  scenes::RayRadiusList radius{};
  const uint16_t stage = static_cast<uint16_t>(state.range(0));
  scenes::WarPictureVars v;
  v.WavePhaseB = 25;
  v.WavePhaseC = 100;
  for (auto _ : state) {
    scenes::FillRayRadius(waves, v.WavePhaseA, v.WavePhaseB, v.WavePhaseC, radius);
    scenes::WarPictureDraw(d, t, radius, stage);
    scenes::ReadyRayPage(d, stage);
    scenes::StepWavePhases(v);
    benchmark::DoNotOptimize(d.Screen.data());
  }
}
BENCHMARK(BM_WarPictureFrame)->Arg(0)->Arg(2)->Arg(3);

// The war picture's set-up: the picture, its grain and four blurs. Arg 1 blurs the
// quick way the scene does, Arg 0 the plain way, pass after pass.
void BM_WarPictureSetUp(benchmark::State& state) {
  if (!HaveData(state)) return;
  Bench b;
  Demo& d = b.d();
  const bool quick = state.range(0) == 1;
  for (auto _ : state) {
    d.LoadDpf("war2.dpf", d.PageB, frame::PaletteHandling::StraightToRegisters);
    scenes::AddGrain(d, d.PageB);
    for (int pass = 0; pass < 4; ++pass) {
      if (quick) scenes::QuickBlurBackdrop(d.PageB);
      else scenes::BlurBackdrop(d.PageB);
    }
    benchmark::DoNotOptimize(d.PageB.data());
  }
}
BENCHMARK(BM_WarPictureSetUp)->Arg(0)->Arg(1);

// The block landscape's frame at full height (Rise 3) over the title card's noise,
// flown along the scene's path: up to 2421 shaded blocks a pass, under the haze.
void BM_BlockLandscapeFrame(benchmark::State& state) {
  if (!HaveData(state)) return;
  Bench b;
  Demo& d = b.d();
  scenes::TitleCard(d);
  Demo::CopyPage(d.PageC, d.PageB);
  scenes::MakeHaze(d, d.PageC);
  d.TableA.fill(0);
  d.TableB.fill(0);
  scenes::FillLandscapeGrid(d.TableA, d.TableB);
  scenes::LandscapeVars v;
  v.Rise = 3;
  v.LandscapeTime = 250;
  for (auto _ : state) {
    v.ViewOffset = scenes::LandscapeViewOffset(++v.LandscapeTime);
    scenes::BlockLandscapeDraw(d, v);
    Demo::CopyPage(d.PageB, d.PageA);
    benchmark::DoNotOptimize(d.Screen.data());
  }
}
BENCHMARK(BM_BlockLandscapeFrame);

// The block landscape's set-up work: the haze, 60001 specks and five passes swept.
void BM_BlockLandscapeHaze(benchmark::State& state) {
  Bench b(false);
  Demo& d = b.d();
  for (auto _ : state) {
    scenes::MakeHaze(d, d.PageC);
    benchmark::DoNotOptimize(d.PageC.data());
  }
}
BENCHMARK(BM_BlockLandscapeHaze);

// The vortex landscape's two heavy parts: its terrain over the cloud texture, and the
// vortex layer of up to 4600 ring blocks, with the heat as it flows after a while.
void BM_VortexLandscapeFrame(benchmark::State& state) {
  if (!HaveData(state)) return;
  Bench b;
  Demo& d = b.d();
  scenes::ScatterSpecks(d, d.PageB, 30001, 70);
  scenes::wavefront::SweepPasses<scenes::BlurVortexRule, 10>(d.PageB);
  d.TableA.fill(0);
  d.TableB.fill(0);
  scenes::FillVortexGrid(d.TableA, d.TableB);
  std::vector<uint8_t> x(5000), y(5000), heat(5000);
  scenes::FillVortexRings(scenes::MakeRingTrig(), x.data(), y.data());
  for (int n = 0; n < 5000; ++n) heat[static_cast<size_t>(n)] = static_cast<uint8_t>(n * 7);
  scenes::VortexLandscapeVars v;
  v.LandscapeTime = 250;
  const scenes::RingSpans spans = scenes::MakeVortexSpans(x.data(), y.data());
  for (auto _ : state) {
    v.ViewOffset = scenes::LandscapeViewOffset(++v.LandscapeTime);
    scenes::VortexLandscapeDraw(d, spans, heat.data(), v);
    Demo::CopyPage(d.PageB, d.PageA);
    benchmark::DoNotOptimize(d.Screen.data());
  }
  state.counters["spans"] = static_cast<double>(spans.spans.size());
}
BENCHMARK(BM_VortexLandscapeFrame);

// --- what the machine does beside the scenes ---

// The whole shipped module tick by tick: Arg 1 heard (mixed, stereo), Arg 0 unheard, as
// a run without a sound output plays it.
void BM_ModuleTicks(benchmark::State& state) {
  if (!HaveData(state)) return;
  const auto sound = state.range(0) == 1 ? platform::ModulePlayer::Sound::Heard
                                         : platform::ModulePlayer::Sound::Unheard;
  int64_t samples = 0;
  for (auto _ : state) {
    platform::ModulePlayer player(sound);
    player.Load(kData + "/cfire.s3m");
    while (player.Rendered() < player.LengthSamples()) player.RenderTick();
    samples += player.Rendered();
  }
  state.counters["x_real_time"] = benchmark::Counter(
      static_cast<double>(samples) / platform::kSampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModuleTicks)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One frame's FNV-1a over screen and registers, all of it.
void BM_FrameHash(benchmark::State& state) {
  platform::DisplayMemory screen;
  platform::DacRegisters dac{};
  for (int i = 0; i < platform::kScreenBytes; ++i) screen[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) benchmark::DoNotOptimize(output::FrameHash(screen, dac));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (platform::kScreenBytes + 768));
}
BENCHMARK(BM_FrameHash);

// A frame of a fade in the chain: the pixels stand still, only the registers change.
void BM_FrameHashChainStill(benchmark::State& state) {
  platform::DisplayMemory screen;
  platform::DacRegisters dac{};
  for (int i = 0; i < platform::kScreenBytes; ++i) screen[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
  output::FrameHashChain chain;
  uint8_t level = 0;
  for (auto _ : state) {
    dac[0] = ++level & 63;
    benchmark::DoNotOptimize(chain.Next(screen, dac));
  }
}
BENCHMARK(BM_FrameHashChainStill);

// --- pictures and the title card ---

void BM_LoadDpf(benchmark::State& state) {
  if (!HaveData(state)) return;
  Bench b(false);
  Demo& d = b.d();
  for (auto _ : state) {
    d.LoadDpf("war.dpf", d.PageB, frame::PaletteHandling::Keep);
    benchmark::DoNotOptimize(d.PageB.data());
  }
}
BENCHMARK(BM_LoadDpf);

void BM_DecodeDpfFromMemory(benchmark::State& state) {
  if (!HaveData(state)) return;
  std::ifstream in(kData + "/war.dpf", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    frame::DpfPicture p = frame::DecodeDpf(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(p.pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeDpfFromMemory);

void BM_TitleCardPrecalculation(benchmark::State& state) {
  Bench b(false);
  for (auto _ : state) {
    scenes::TitleCard(b.d());
    b.console.str("");
    benchmark::DoNotOptimize(b.d().PageC.data());
  }
}
BENCHMARK(BM_TitleCardPrecalculation)->Unit(benchmark::kMillisecond);

// --- whole runs of the shipped demo ---

double DemoSeconds(const platform::VirtualMachine& vm) {
  return static_cast<double>(vm.Time()) / platform::kSampleRate;
}

void BM_WholeDemoHeadless(benchmark::State& state) {
  if (!HaveData(state)) return;
  frame::DemoConfig config;
  config.data_dir = kData;
  double demo = 0, wall = 0;
  for (auto _ : state) {
    std::ostringstream console;
    platform::VirtualMachine vm(console);
    auto start = std::chrono::steady_clock::now();
    int code = frame::RunDemo(vm, config, scenes::DemoScenes());
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    demo += DemoSeconds(vm);
    if (code != 0) state.SkipWithError("the demo did not end normally");
  }
  state.counters["demo_s"] = demo / static_cast<double>(state.iterations());
  state.counters["x_real_time"] = wall > 0 ? demo / wall : 0;
}
BENCHMARK(BM_WholeDemoHeadless)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The whole run with --frame-hashes: the hashing threads beside the demo, wall time.
void BM_WholeDemoFrameHashes(benchmark::State& state) {
  if (!HaveData(state)) return;
  frame::DemoConfig config;
  config.data_dir = kData;
  const std::string path = (std::filesystem::temp_directory_path() / "fc_bench_hashes.txt").string();
  double demo = 0, wall = 0;
  for (auto _ : state) {
    std::ostringstream console;
    platform::VirtualMachine vm(console);
    auto start = std::chrono::steady_clock::now();
    output::FrameHashWriter hashes(path);
    vm.AddFrameSink(&hashes);
    int code = frame::RunDemo(vm, config, scenes::DemoScenes());
    hashes.Finish();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    demo += DemoSeconds(vm);
    if (code != 0) state.SkipWithError("the demo did not end normally");
  }
  std::filesystem::remove(path);
  state.counters["x_real_time"] = wall > 0 ? demo / wall : 0;
}
BENCHMARK(BM_WholeDemoFrameHashes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Every scene's frames in their real state: the mean and the heaviest work of a frame,
// over the whole run, in microseconds.
void BM_SceneWork(benchmark::State& state) {
  if (!HaveData(state)) return;
  frame::DemoConfig config;
  config.data_dir = kData;
  std::vector<app::SceneStats> worst;
  for (auto _ : state) {
    std::ostringstream console;
    platform::VirtualMachine vm(console);
    app::WorkTimer timer(vm);
    vm.AddFrameSink(&timer);
    frame::RunDemo(timer, config, scenes::DemoScenes(),
                   [&](size_t, const char* name) { timer.SceneStarted(name); });
    timer.Stop();
    if (worst.empty()) worst = timer.Scenes();
    for (size_t i = 0; i < worst.size() && i < timer.Scenes().size(); ++i) {
      // The least of the runs: the steadiest figure on a shared machine.
      worst[i].frame_max_ms = std::min(worst[i].frame_max_ms, timer.Scenes()[i].frame_max_ms);
      worst[i].frame_sum_ms = std::min(worst[i].frame_sum_ms, timer.Scenes()[i].frame_sum_ms);
      worst[i].later_max_ms = std::min(worst[i].later_max_ms, timer.Scenes()[i].later_max_ms);
    }
  }
  for (const app::SceneStats& s : worst) {
    if (s.frames == 0) continue;
    std::string name = s.name;
    for (char& c : name) c = c == ' ' ? '_' : c;
    state.counters[name + "_mean_us"] = 1000 * s.MeanMs();
    state.counters[name + "_max_us"] = 1000 * s.frame_max_ms;
    state.counters[name + "_later_max_us"] = 1000 * s.later_max_ms;
  }
}
BENCHMARK(BM_SceneWork)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// --scene: the fast-forward to a scene's start, as live play and the outputs run it
// before they go on (the argument indexes the scene list).
void BM_FastForwardToScene(benchmark::State& state) {
  if (!HaveData(state)) return;
  struct Reached {};
  frame::DemoConfig config;
  config.data_dir = kData;
  config.first_scene = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::ostringstream console;
    platform::VirtualMachine vm(console);
    try {
      frame::RunDemo(vm, config, scenes::DemoScenes(), [&](size_t i, const char*) {
        if (i == config.first_scene) throw Reached{};
      });
    } catch (const Reached&) {
    }
  }
}
BENCHMARK(BM_FastForwardToScene)->Arg(6)->Arg(11)->Unit(benchmark::kMillisecond)->UseRealTime();

// --record-look crt: one frame drawn on the CPU at 1600x1200 and at 2880x2160.
void BM_CrtLookFrame(benchmark::State& state) {
  const int h = static_cast<int>(state.range(0)), w = h * 4 / 3;
  output::CrtLook look(w, h);
  platform::DisplayMemory screen;
  for (int i = 0; i < platform::kScreenBytes; ++i) screen[i] = static_cast<uint8_t>((i / 320) ^ (i % 320));
  platform::DacRegisters dac;
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>((i * 7) % 64);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (auto _ : state) {
    look.Render(screen, dac, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_CrtLookFrame)->Arg(1200)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
