// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <cstdlib>
#include <memory>

#include "app/config_file.h"
#include "app/contact_sheet.h"
#include "app/data_folder.h"
#include "app/options.h"
#include "app/output_paths.h"
#include "app/progress.h"
#include "app/stats.h"
#include "frame/data_files.h"
#include "output/capture.h"
#include "output/recorder.h"
#include "platform/os.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"
#ifdef FC_HAVE_LIVE
#include "app/live_run.h"
#endif

namespace app {

namespace {

// The sound to every output that wants it.
class AudioTee : public platform::AudioSink {
 public:
  void Add(platform::AudioSink* sink) { sinks_.push_back(sink); }
  size_t Size() const { return sinks_.size(); }
  platform::AudioSink* Only() { return sinks_.size() == 1 ? sinks_[0] : this; }
  void OnAudio(const int16_t* frames, size_t count) override {
    for (platform::AudioSink* s : sinks_) s->OnAudio(frames, count);
  }

 private:
  std::vector<platform::AudioSink*> sinks_;
};

// A console stream that can no longer be written (a reader that went away, a full
// device) fails the run like any output: nothing of it is kept.
class StreamWatch : public platform::FrameSink {
 public:
  StreamWatch(const std::ostream& out, const std::ostream& err) : out_(out), err_(err) {}
  void OnFrame(int64_t, const platform::DisplayMemory&, const platform::DacRegisters&) override { Check(); }
  void Check() const {
    if (out_.fail()) throw output::OutputError{"cannot write standard output"};
    if (err_.fail()) throw output::OutputError{"cannot write standard error"};
  }

 private:
  const std::ostream& out_;
  const std::ostream& err_;
};

bool AnyOutputIsStandardOutput(const Options& o) {
  for (const std::string* p : {&o.wav, &o.frame_hashes, &o.timeline, &o.contact_sheet, &o.record}) {
    if (!p->empty() && platform::os::IsStandardOutput(*p)) return true;
  }
  return false;
}

void AddPresses(platform::VirtualMachine& vm, const Options& o) {
  for (const KeyPress& p : o.presses) {
    int64_t t = std::llround(p.at * platform::kSampleRate);
    int64_t until = std::llround((p.at + p.hold) * platform::kSampleRate);
    vm.AddKeyPress(p.code, t, until - t);
  }
}

// How a run ends: its exit code and, when it failed, the line that says why.
struct RunEnd {
  int code = 0;
  std::string failure;
  void Fail(int c, std::string why) {
    code = c;
    failure = std::move(why);
  }
};

// The files a virtual run writes, from opening to the end. Every one is opened before
// the demo starts, so a path that cannot be written is an error then, not half-way;
// at the end they are put in place, or abandoned with their partial files removed and
// older files left as they were.
class RunOutputs {
 public:
  RunOutputs(const Options& o, std::ostream& out, std::ostream& err) : o_(o), streams_(out, err) {}

  // Throws OutputError.
  void Open(const frame::DemoConfig& config, const std::vector<frame::Scene>& scenes) {
    if (!o_.timeline.empty()) output::CheckWritable(o_.timeline);
    if (!o_.frames_dir.empty()) png_ = std::make_unique<output::PngFrameWriter>(o_.frames_dir);
    if (!o_.frame_hashes.empty()) hashes_ = std::make_unique<output::FrameHashWriter>(o_.frame_hashes);
    if (!o_.wav.empty()) wav_ = std::make_unique<output::WavWriter>(o_.wav);
    if (!o_.contact_sheet.empty()) {
      output::CheckWritable(o_.contact_sheet);
      font_ = LoadFontSheet(o_.data_dir);
      // The middle of a scene is known only at its end: a silent first pass counts.
      survey_ = SurveyScenes(config, scenes, [&](platform::VirtualMachine& v) { AddPresses(v, o_); });
      sheet_ = std::make_unique<ContactSheet>(survey_.frames);
    }
    if (!o_.record.empty()) recorder_ = std::make_unique<output::VideoRecorder>(o_.record, o_.record_settings);
  }

  bool Recording() const { return recorder_ != nullptr; }
  // The frames of each scene, when a survey counted them (else empty).
  const std::vector<int64_t>& SurveyedFrames() const { return survey_.frames; }

  void Attach(platform::VirtualMachine& vm) {
    vm.AddFrameSink(&streams_);
    if (png_) vm.AddFrameSink(png_.get());
    if (hashes_) vm.AddFrameSink(hashes_.get());
    if (recorder_) vm.AddFrameSink(recorder_.get());
    if (sheet_) vm.AddFrameSink(sheet_.get());
    if (wav_) sound_.Add(wav_.get());
    if (recorder_) sound_.Add(recorder_.get());
    if (sound_.Size() > 0) vm.SetAudioSink(sound_.Only());
  }

  void SceneStarted(size_t index, const char* name) {
    if (sheet_) sheet_->SceneStarted(index, name);
  }

  // `keep`: the run ended as the demo ends it (done, or Esc). The writers discard
  // their partial files as they go.
  void Close(const platform::VirtualMachine& vm, bool keep, RunEnd& end) {
    if (recorder_) {
      // First, as it takes longest: a signal while ffmpeg finishes still ends the run.
      try {
        // A recording that would hold no frame is no recording.
        if (keep && recorder_->FramesWritten() > 0) recorder_->Finish();
        else recorder_->Abandon();
      } catch (const output::OutputError& e) {
        end.Fail(platform::kExitIoError, e.what);
        keep = false;
      } catch (const platform::MachineExit& e) {
        end.Fail(e.code, e.reason);
        keep = false;
      }
    }
    if (keep && platform::PendingInterrupt()) {
      try {
        platform::CheckInterrupt();
      } catch (const platform::MachineExit& e) {
        end.Fail(e.code, e.reason);
        keep = false;
      }
    }
    if (!keep) return;
    try {
      streams_.Check();
      if (wav_ && wav_->Frames() > 0) wav_->Close();
      if (hashes_) hashes_->Finish();
      if (!o_.timeline.empty()) output::WriteTimeline(o_.timeline, vm.PlayedRows());
      if (sheet_) sheet_->Write(o_.contact_sheet, font_, TitleWords(survey_.title_text));
    } catch (const output::OutputError& e) {
      end.Fail(platform::kExitIoError, e.what);
    }
  }

 private:
  const Options& o_;
  StreamWatch streams_;
  std::unique_ptr<output::PngFrameWriter> png_;
  std::unique_ptr<output::FrameHashWriter> hashes_;
  std::unique_ptr<output::WavWriter> wav_;
  std::unique_ptr<output::VideoRecorder> recorder_;
  std::unique_ptr<ContactSheet> sheet_;
  FontSheet font_;
  SceneSurvey survey_;
  AudioTee sound_;
};

}  // namespace

int RunVirtual(const Options& o, const std::vector<frame::Scene>& scenes, std::ostream& out,
               std::ostream& err) {
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = ProcessCpuSeconds(), child_cpu_start = ChildrenCpuSeconds();
  // With an output on standard output, the title card's words go to standard error:
  // mixed into the stream they would spoil it.
  platform::VirtualMachine vm(AnyOutputIsStandardOutput(o) ? err : out);
  frame::DemoConfig config;
  config.data_dir = o.data_dir;
  config.diagnostics = &err;
  // An output onto what the run reads, or two outputs onto one file, is refused before
  // anything is written.
  if (std::string clash = OutputPathClash(OutputsOf(o), DataFilesOf(o.data_dir)); !clash.empty()) {
    err << "firechronicle: " << clash << "\n";
    return kExitUsage;
  }
  RunOutputs outputs(o, out, err);
  try {
    outputs.Open(config, scenes);
  } catch (const output::OutputError& e) {
    err << "firechronicle: " << e.what << "\n";
    return kExitUsage;
  }

  std::unique_ptr<WorkTimer> timer;
  if (o.stats) {
    timer = std::make_unique<WorkTimer>(vm);
    vm.AddFrameSink(timer.get());
  }
  std::unique_ptr<ProgressLine> progress;
  if (outputs.Recording()) {
    double total = 0;
    for (int64_t n : outputs.SurveyedFrames()) total += static_cast<double>(n) / 70.0;
    progress = std::make_unique<ProgressLine>(err, "recording " + o.record, total, ErrIsTerminal(err));
    progress->BeforeFirstLine([&vm] { vm.EndConsoleLine(); });
    vm.AddFrameSink(progress.get());
  }
  outputs.Attach(vm);
  AddPresses(vm, o);

  // A later start: the run gets there unseen, then goes on from that very state.
  config.first_scene = o.scene;
  if (o.scene > 0) vm.HoldOutputs(true);
  frame::SceneObserver observer;
  if (timer || !o.contact_sheet.empty() || progress || o.scene > 0 || o.until > 0) {
    observer = [&](size_t index, const char* name) {
      // A clip ends as the run does, its outputs with the frame before that scene.
      if (o.until > 0 && index == o.until) throw platform::MachineExit{0, ""};
      if (timer) timer->SceneStarted(name);
      outputs.SceneStarted(index, name);
      // Without a survey, the loaded module tells how long the demo will take.
      if (progress && index == 1 && progress->Total() == 0) {
        progress->SetTotal(static_cast<double>(vm.MusicLength()) / platform::kSampleRate, true);
      }
      if (o.scene > 0 && index == o.scene) {
        vm.HoldOutputs(false);
        if (progress) {
          progress->SetTotal(progress->Total() - static_cast<double>(vm.Time()) / platform::kSampleRate,
                             progress->Estimate());
        }
      }
    };
  }
  platform::Machine& machine = timer ? static_cast<platform::Machine&>(*timer) : vm;
  RunEnd end;
  bool output_failed = false;
  try {
    end.code = frame::RunDemo(machine, config, scenes, observer);
  } catch (const platform::MachineExit& e) {
    // A signal or a run that could not end: the music is stopped and text mode is back.
    end.Fail(e.code, e.reason);
  } catch (const output::OutputError& e) {
    end.Fail(platform::kExitIoError, e.what);
    output_failed = true;
  }
  // Only a run that ended as the demo ends it (done, or Esc) puts its outputs in place.
  const bool ended_well = end.failure.empty() && (end.code == 0 || end.code == 1);
  outputs.Close(vm, vm.MusicStarted() && !output_failed && ended_well, end);
  int code = end.code;
  if (progress) progress->Finish(end.failure.empty() && (code == 0 || code == 1));
  if (!end.failure.empty()) err << "firechronicle: " << end.failure << "\n";
  if (timer) {
    timer->Stop();
    if (timer->ConsoleLineOpen()) err << "\n";
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    WriteStatsTable(err, timer->Scenes(), static_cast<double>(vm.Time()) / platform::kSampleRate,
                    wall, ProcessCpuSeconds() - cpu_start, ChildrenCpuSeconds() - child_cpu_start);
  }
  // The last lines could not be written either (a reader that went away): no success.
  err.flush();
  if ((code == 0 || code == 1) && (out.fail() || err.fail())) code = platform::kExitIoError;
  return code;
}

int ListScenes(const Options& o, const std::vector<frame::Scene>& scenes, std::ostream& out, std::ostream& err) {
  // Where each scene begins is known only by playing the data: a silent run counts.
  std::ostringstream console;
  platform::VirtualMachine vm(console);
  frame::DemoConfig config;
  config.data_dir = o.data_dir;
  config.diagnostics = &err;
  std::vector<int64_t> starts(scenes.size(), -1);
  int code = 0;
  try {
    code = frame::RunDemo(vm, config, scenes, [&](size_t index, const char*) { starts[index] = vm.Time(); });
  } catch (const platform::MachineExit& e) {
    if (!e.reason.empty()) err << "firechronicle: " << e.reason << "\n";
    return e.code;
  }
  if (code != 0) return code;
  for (size_t i = 1; i < scenes.size(); ++i) {
    const double at = static_cast<double>(starts[i]) / platform::kSampleRate;
    char line[96];
    std::snprintf(line, sizeof line, "%2zu  %-18s %d:%05.2f\n", i, frame::SceneKey(scenes[i].name).c_str(),
                  static_cast<int>(at) / 60, at - 60 * (static_cast<int>(at) / 60));
    out << line;
  }
  return 0;
}

int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  try {
    o = ParseWithConfig(args, ConfigFilePath([](const char* n) { return std::getenv(n); }));
  } catch (const UsageError& e) {
    err << "firechronicle: " << e.reason << "\nTry 'firechronicle --help' for more information.\n";
    return kExitUsage;
  }
  o.data_dir = ChooseDataFolder(o.data_dir, DataFolderOrder(".", InstalledDataFolder(), SourceTreeDataFolder()));
  if (o.help) {
    out << UsageText(o.data_dir);
    return 0;
  }
  if (o.version) {
    out << VersionText(o.data_dir);
    return 0;
  }
  if (o.list_scenes) return ListScenes(o, scenes::DemoScenes(), out, err);
  if (o.Virtual()) return RunVirtual(o, scenes::DemoScenes(), out, err);
#ifdef FC_HAVE_LIVE
  return RunLivePlay(o, scenes::DemoScenes(), out, err);
#else
  err << "firechronicle: live play is not built in this version; run it with --headless or "
         "--frames DIR\n";
  return kExitNoDisplay;
#endif
}

}  // namespace app
