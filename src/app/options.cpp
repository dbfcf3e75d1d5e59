#include "app/options.h"

#include <cmath>
#include <cstdlib>

#include "platform/recorder.h"

namespace app {

namespace {

double ParseSeconds(const std::string& s, const std::string& what) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || v > 86400) {
    throw UsageError{what + ": not a time in seconds: '" + s + "'"};
  }
  return v;
}

KeyPress ParsePress(const std::string& spec) {
  size_t at = spec.find('@');
  if (at == std::string::npos) throw UsageError{"--press wants KEY@S[+D], got '" + spec + "'"};
  std::string key = spec.substr(0, at), when = spec.substr(at + 1), hold;
  size_t plus = when.find('+');
  if (plus != std::string::npos) {
    hold = when.substr(plus + 1);
    when = when.substr(0, plus);
  }
  KeyPress p{};
  if (key == "esc") p.code = 0x01;
  else if (key == "1") p.code = 0x02;
  else if (key == "other") p.code = 0x39;
  else throw UsageError{"--press: unknown key '" + key + "' (esc, 1 or other)"};
  p.at = ParseSeconds(when, "--press");
  p.hold = hold.empty() ? 0.1 : ParseSeconds(hold, "--press");
  return p;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= args.size()) throw UsageError{std::string(name) + " needs a value"};
      const std::string& v = args[++i];
      if (v.empty()) throw UsageError{std::string(name) + " needs a non-empty value"};
      return v;
    };
    if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--version") o.version = true;
    else if (a == "--data") o.data_dir = value("--data");
    else if (a == "--headless") o.headless = true;
    else if (a == "--frames") o.frames_dir = value("--frames");
    else if (a == "--frame-hashes") o.frame_hashes = value("--frame-hashes");
    else if (a == "--timeline") o.timeline = value("--timeline");
    else if (a == "--wav") o.wav = value("--wav");
    else if (a == "--press") o.presses.push_back(ParsePress(value("--press")));
    else if (a == "--record") {
      o.record = value("--record");
      platform::VideoFormat format;
      if (!platform::VideoFormatOf(o.record, &format)) {
        throw UsageError{"--record wants a file ending in .mp4 or .mkv, got '" + o.record + "'"};
      }
    } else if (a == "--contact-sheet") o.contact_sheet = value("--contact-sheet");
    else if (a == "--stats") o.stats = true;
    else if (a == "--fullscreen") o.fullscreen = true;
    else if (a == "--sync-report") o.sync_report = true;
    else if (a == "--scale") {
      std::string v = value("--scale");
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || n < 1 || n > 16) throw UsageError{"--scale wants a whole number 1..16, got '" + v + "'"};
      o.scale = static_cast<int>(n);
    } else if (a == "--scaling") {
      o.scaling = value("--scaling");
      if (o.scaling != "sharp" && o.scaling != "integer" && o.scaling != "nearest") {
        throw UsageError{"--scaling wants sharp, integer or nearest, got '" + o.scaling + "'"};
      }
    } else {
      throw UsageError{"unknown option '" + a + "'"};
    }
  }
  return o;
}

std::string UsageText(const std::string& data_folder) {
  std::string text = "usage: firechronicle [options]\n"
         "Plays the demo in a window with sound; any output option runs it on the\n"
         "deterministic virtual machine instead, with no window and no sound device.\n"
         "\n"
         "  --data DIR           read cfire.s3m and the .dpf pictures from DIR (default:\n"
         "                       the current folder or its data/ if it holds cfire.s3m,\n"
         "                       else the installed data)\n"
         "  --fullscreen         start in desktop full screen (Alt+Enter or F11 toggles)\n"
         "  --scale N            window size N x 320x240 (default 3)\n"
         "  --scaling MODE       sharp (default), integer or nearest\n"
         "  --sync-report        print how far picture and sound were apart (live play)\n"
         "  --headless           run on the virtual machine with no output\n"
         "  --frames DIR         write every frame as DIR/frame_000001.png ...\n"
         "  --frame-hashes FILE  write '<frame> <hash>' per frame\n"
         "  --timeline FILE      write '<sample> <position> <row>' per row played\n"
         "  --wav FILE           write the sound as 44100 Hz 16-bit stereo WAV\n"
         "  --record FILE        record a video at 70 fps, 1600x1200, with the sound:\n"
         "                       .mp4 (H.264, AAC) or .mkv (lossless FFV1, FLAC); needs ffmpeg\n"
         "  --contact-sheet FILE write one PNG with a frame from the middle of each scene\n"
         "  --stats              print the work time per frame of each scene at the end\n"
         "  --press KEY@S[+D]    press KEY (esc, 1, other) at S seconds for D (0.1)\n"
         "  --help, --version\n"
         "\n"
         "Keys: Esc ends the demo at its next cue; 1 steps the war picture on.\n"
         "Exit codes: 0 done, 1 Esc or window closed, 2/3/5/100 a picture file could\n"
         "not be read, 3 no display, 4 a headless run that could not end, 64 bad\n"
         "option, 130 interrupted, 203 out of memory.\n";
  if (!data_folder.empty()) text += "\nData folder: " + data_folder + "\n";
  return text;
}

std::string VersionText(const std::string& data_folder) {
  std::string text = "firechronicle 1.0.0\n";
  if (!data_folder.empty()) text += "Data folder: " + data_folder + "\n";
  return text;
}

}  // namespace app
