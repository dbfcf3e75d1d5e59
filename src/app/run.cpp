#include "app/run.h"

#include <cmath>
#include <memory>

#include "app/data_folder.h"
#include "app/options.h"
#include "platform/capture.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"
#ifdef FC_HAVE_LIVE
#include "app/live_run.h"
#endif

namespace app {

int RunVirtual(const Options& o, const std::vector<frame::Scene>& scenes, std::ostream& out,
               std::ostream& err) {
  platform::VirtualMachine vm(out);
  std::unique_ptr<platform::PngFrameWriter> png;
  std::unique_ptr<platform::FrameHashWriter> hashes;
  std::unique_ptr<platform::WavWriter> wav;
  try {
    // Every output is opened before the demo starts, so a path that cannot be
    // written is an error now, not half-way.
    if (!o.timeline.empty()) platform::CheckWritable(o.timeline);
    if (!o.frames_dir.empty()) png = std::make_unique<platform::PngFrameWriter>(o.frames_dir);
    if (!o.frame_hashes.empty()) hashes = std::make_unique<platform::FrameHashWriter>(o.frame_hashes);
    if (!o.wav.empty()) wav = std::make_unique<platform::WavWriter>(o.wav);
  } catch (const platform::OutputError& e) {
    err << "firechronicle: " << e.what << "\n";
    return kExitUsage;
  }
  if (png) vm.AddFrameSink(png.get());
  if (hashes) vm.AddFrameSink(hashes.get());
  if (wav) vm.SetAudioSink(wav.get());
  for (const KeyPress& p : o.presses) {
    int64_t t = std::llround(p.at * platform::kSampleRate);
    int64_t until = std::llround((p.at + p.hold) * platform::kSampleRate);
    vm.AddKeyPress(p.code, t, until - t);
  }

  frame::DemoConfig config;
  config.data_dir = o.data_dir;
  int code;
  try {
    code = frame::RunDemo(vm, config, scenes);
  } catch (const platform::MachineExit& e) {
    // A signal or a run that could not end: the music is stopped and text mode is back.
    err << "firechronicle: " << e.reason << "\n";
    code = e.code;
  } catch (const platform::OutputError& e) {
    err << "firechronicle: " << e.what << "\n";
    return kExitUsage;
  }
  try {
    if (wav) wav->Close();
    if (!o.timeline.empty()) platform::WriteTimeline(o.timeline, vm.PlayedRows());
  } catch (const platform::OutputError& e) {
    err << "firechronicle: " << e.what << "\n";
  }
  return code;
}

int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  try {
    o = ParseOptions(args);
  } catch (const UsageError& e) {
    err << "firechronicle: " << e.reason << "\n" << UsageText();
    return kExitUsage;
  }
  o.data_dir = ChooseDataFolder(o.data_dir, ".", InstalledDataFolder());
  if (o.help) {
    out << UsageText(o.data_dir);
    return 0;
  }
  if (o.version) {
    out << VersionText(o.data_dir);
    return 0;
  }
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
