// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/options.h"

#include "app/config_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <getopt.h>

#include "frame/demo.h"
#include "output/recorder.h"
#include "platform/keys.h"
#include "scenes/scenes.h"

namespace app {

namespace {

// Every number on the command line goes through here: ASCII digits only (no sign, no
// space, no exponent), within [min, max]; however many digits, a value past max is
// refused rather than wrapped.
bool WholeNumber(std::string_view s, long min, long max, long* out) {
  // Without this test an empty string would pass as 0 wherever min allows it. `out` is written
  // only on success.
  if (s.empty()) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Testing after each digit keeps v within max before the next multiplication, so v cannot run
    // away however long the input is. With max 16, "99999" is refused at its second digit, when v
    // is 99.
    if (v > max) return false;
  }
  if (v < min) return false;
  *out = v;
  return true;
}

// Seconds: digits with at most one decimal point among them.
bool Seconds(const std::string& s, double* out) {
  // Without a point, substr(0, npos) is the whole string and the fraction stays empty.
  const size_t point = s.find('.');
  const std::string whole = s.substr(0, point);
  const std::string part = point == std::string::npos ? "" : s.substr(point + 1);
  long ignored = 0;
  // A lone "." has no digits on either side and is refused, while "5." and ".5" both pass.
  if (whole.empty() && part.empty()) return false;
  // The parsed value is not used; the call is there for its checks, digits only and at most 86400.
  // It keeps signs, spaces and exponents away from strtod, which would accept them.
  if (!whole.empty() && !WholeNumber(whole, 0, 86400, &ignored)) return false;
  // This also refuses a second point: "1.2.3" splits into "1" and "2.3", and the latter holds a
  // character that is no digit.
  if (!part.empty() && part.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::strtod(s.c_str(), nullptr);
  // The fraction can still go past the limit: "86400.5" passes the check of its whole part and
  // fails here.
  return *out <= 86400;
}

// `what` is the option's name and opens the error message, so that several options can share this
// function.
double ParseSeconds(const std::string& s, const std::string& what) {
  double v = 0;
  if (!Seconds(s, &v)) {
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
  if (key == "esc") p.code = platform::kKeyEsc;
  else if (key == "1") p.code = platform::kKeyOne;
  else if (key == "other") p.code = platform::kKeyOther;
  else throw UsageError{"--press: unknown key '" + key + "' (esc, 1 or other)"};
  p.at = ParseSeconds(when, "--press");
  // The hold defaults to 0.1 seconds, also when the '+' is there with nothing after it.
  p.hold = hold.empty() ? 0.1 : ParseSeconds(hold, "--press");
  return p;
}

// The names --scene takes, in run order, wrapped to `width` after `indent` spaces.
std::string SceneNames(size_t indent, size_t width) {
  const std::vector<frame::Scene>& scenes = scenes::DemoScenes();
  std::string text, line;
  // Starts at 1 because scene 0 is not among the scenes offered by name; the error text and the
  // help likewise count from 1.
  for (size_t i = 1; i < scenes.size(); ++i) {
    std::string word = frame::SceneKey(scenes[i].name) + (i + 1 < scenes.size() ? "," : "");
    // The 1 is the space that would join the word to the line. With an indent of 23, a line of 50
    // and a word of 7 the sum is 81, so at width 80 the word starts a new line. The test on an
    // empty line lets a word that is too long by itself still be placed.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      text += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The last line is always open when the loop ends, so it is added here. The text thus ends in a
  // newline, which the --scene error cuts off again.
  return text + std::string(indent, ' ') + line + "\n";
}

// One row per long option; a new option is one more row. `apply` gets the value
// (empty for an option that takes none) and throws UsageError when it is wrong.
struct OptionRow {
  const char* name;
  bool takes_value;
  // A plain function pointer, so the lambdas in the table cannot capture anything; they see only
  // the options and the value.
  void (*apply)(Options& o, const std::string& value);
};

// A row's position is its identity: ApplyOptions hands getopt 256 plus the index and uses the
// result to find the row again. Rows may be added or moved freely, but the table must not change
// between those two steps. The help text is written separately and does not follow from this
// table.
const OptionRow kOptionRows[] = {
    {"help", false, [](Options& o, const std::string&) { o.help = true; }},
    {"version", false, [](Options& o, const std::string&) { o.version = true; }},
    {"data", true, [](Options& o, const std::string& v) { o.data_dir = v; }},
    {"headless", false, [](Options& o, const std::string&) { o.headless = true; }},
    {"frames", true, [](Options& o, const std::string& v) { o.frames_dir = v; }},
    {"frame-hashes", true, [](Options& o, const std::string& v) { o.frame_hashes = v; }},
    {"timeline", true, [](Options& o, const std::string& v) { o.timeline = v; }},
    {"wav", true, [](Options& o, const std::string& v) { o.wav = v; }},
    {"press", true, [](Options& o, const std::string& v) { o.presses.push_back(ParsePress(v)); }},
    {"scene", true,
     [](Options& o, const std::string& v) {
       // FindScene gives a negative number for an unknown scene, so the test has to come before
       // the cast to size_t, which would turn it into a huge index.
       int index = frame::FindScene(scenes::DemoScenes(), v);
       if (index < 0) {
         std::string names = SceneNames(2, 80);
         throw UsageError{"--scene: no scene '" + v + "'; the scenes, or their numbers 1.." +
                          std::to_string(scenes::DemoScenes().size() - 1) + ", are:\n" +
                          names.substr(0, names.size() - 1)};
       }
       // The default 0 means the run starts at the top; ApplyOptions tests for a value above 0 to
       // see that a later start was asked for.
       o.scene = static_cast<size_t>(index);
     }},
    {"until", true,
     [](Options& o, const std::string& v) {
       int index = frame::FindScene(scenes::DemoScenes(), v);
       if (index < 0) {
         throw UsageError{"--until: no scene '" + v + "'; it takes what --scene takes (see --list-scenes)"};
       }
       o.until = static_cast<size_t>(index);
     }},
    {"loop", false, [](Options& o, const std::string&) { o.loop = true; }},
    {"list-scenes", false, [](Options& o, const std::string&) { o.list_scenes = true; }},
    {"no-config", false, [](Options& o, const std::string&) { o.no_config = true; }},
    {"record", true,
     [](Options& o, const std::string& v) {
       output::VideoFormat format;
       // Only the verdict on the file name's ending matters here; the format itself is not kept.
       if (!output::VideoFormatOf(v, &format)) {
         throw UsageError{"--record wants a file ending in .mp4 or .mkv, got '" + v + "'"};
       }
       o.record = v;
     }},
    {"record-size", true,
     [](Options& o, const std::string& v) {
       const size_t x = v.find('x');
       long w = 0, h = 0;
       // The missing 'x' is tested first, as x + 1 would wrap to 0 otherwise. 1600x1200 passes
       // with 4800 on both sides; 1602x1200 fails the ratio with 4806 against 4800; 1604x1203 has
       // the ratio but an odd height.
       if (x == std::string::npos || !WholeNumber(std::string_view(v).substr(0, x), 320, 7680, &w) ||
           !WholeNumber(std::string_view(v).substr(x + 1), 240, 5760, &h) || 3 * w != 4 * h || w % 2 || h % 2) {
         throw UsageError{"--record-size wants the 4:3 picture's even width and height, WxH from 320x240 to "
                          "7680x5760 (1600x1200, 2880x2160), got '" + v + "'"};
       }
       o.record_settings.width = static_cast<int>(w);
       o.record_settings.height = static_cast<int>(h);
       // Notes that a shaping option was given, even one that repeats the default, so that
       // ApplyOptions can insist on --record.
       o.record_shaped = true;
     }},
    {"record-fps", true,
     [](Options& o, const std::string& v) {
       if (v != "70" && v != "60") throw UsageError{"--record-fps wants 70 or 60, got '" + v + "'"};
       // Only the two accepted strings get this far, so whatever is not "70" is 60.
       o.record_settings.fps = v == "70" ? 70 : 60;
       o.record_shaped = true;
     }},
    {"record-look", true,
     [](Options& o, const std::string& v) {
       if (v != "sharp" && v != "crt") throw UsageError{"--record-look wants sharp or crt, got '" + v + "'"};
       o.record_settings.look = v == "crt" ? output::RecordSettings::Look::kCrt : output::RecordSettings::Look::kSharp;
       o.record_shaped = true;
     }},
    {"record-preset", true,
     [](Options& o, const std::string& v) {
       using Preset = output::RecordSettings::Preset;
       if (v == "fast") o.record_settings.preset = Preset::kFast;
       else if (v == "quality") o.record_settings.preset = Preset::kQuality;
       else if (v == "lossless") o.record_settings.preset = Preset::kLossless;
       else throw UsageError{"--record-preset wants fast, quality or lossless, got '" + v + "'"};
       o.record_shaped = true;
     }},
    {"ffmpeg", true, [](Options& o, const std::string& v) { o.record_settings.ffmpeg = v; }},
    {"contact-sheet", true, [](Options& o, const std::string& v) { o.contact_sheet = v; }},
    {"stats", false, [](Options& o, const std::string&) { o.stats = true; }},
    {"fullscreen", false, [](Options& o, const std::string&) { o.fullscreen = true; }},
    {"sync-report", false, [](Options& o, const std::string&) { o.sync_report = true; }},
    {"keys", true,
     [](Options& o, const std::string& v) {
       if (v != "latched" && v != "exact") throw UsageError{"--keys wants latched or exact, got '" + v + "'"};
       // The choice is kept as a flag, so a later --keys latched undoes an earlier --keys exact.
       o.exact_keys = v == "exact";
     }},
    {"scale", true,
     [](Options& o, const std::string& v) {
       long n = 0;
       if (!WholeNumber(v, 1, 16, &n)) {
         throw UsageError{"--scale wants a whole number 1..16, got '" + v + "'"};
       }
       o.scale = static_cast<int>(n);
     }},
    {"volume", true,
     [](Options& o, const std::string& v) {
       char* end = nullptr;
       long n = std::strtol(v.c_str(), &end, 10);
       if (*end != '\0' || n < 0 || n > 100) throw UsageError{"--volume wants a whole number 0..100, got '" + v + "'"};
       o.volume = static_cast<int>(n);
     }},
    {"screenshot-dir", true, [](Options& o, const std::string& v) { o.screenshot_dir = v; }},
    {"scaling", true,
     [](Options& o, const std::string& v) {
       if (v != "sharp" && v != "integer" && v != "nearest" && v != "crt") {
         throw UsageError{"--scaling wants sharp, integer, nearest or crt, got '" + v + "'"};
       }
       // Kept as text; live play turns it into a mode with ParseScaling, so a new mode has to be
       // added both there and in the test above.
       o.scaling = v;
     }},
};

}  // namespace

// Wants the full name without the leading dashes; shortened names, which getopt_long accepts, do
// not match here. `takes_value` is left untouched when the name is unknown.
bool IsLongOption(const std::string& name, bool* takes_value) {
  for (const OptionRow& row : kOptionRows) {
    if (name == row.name) {
      *takes_value = row.takes_value;
      return true;
    }
  }
  return false;
}

Options ParseOptions(const std::vector<std::string>& args) {
  // Starts from the defaults. ApplyOptions, by contrast, adds to whatever options it is given.
  Options o;
  ApplyOptions(o, args);
  return o;
}

// Applies the arguments in order on top of what `o` already holds: a repeated option replaces its
// earlier value, while each --press adds one. The checks between options come after the loop, so
// they judge the combined result and do not depend on the order on the command line. An error
// thrown midway leaves the earlier options applied.
void ApplyOptions(Options& o, const std::vector<std::string>& args) {
  constexpr int kRowBase = 256;  // getopt's value for row i; below it are short options
  std::vector<option> table;
  for (const OptionRow& row : kOptionRows) {
    // table.size() is read before the row is added, so it equals the row's index: the first row
    // gets 256, the second 257. No short option's character reaches that range.
    table.push_back({row.name, row.takes_value ? required_argument : no_argument, nullptr,
                     kRowBase + static_cast<int>(table.size())});
  }
  // getopt_long finds the end of the table by this all-zero entry.
  table.push_back({nullptr, 0, nullptr, 0});

  // getopt_long wants a writable argv; it permutes the pointers, not the strings.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  // getopt starts at index 1, taking index 0 for the program's name, so the real arguments need
  // something before them.
  storage.push_back("firechronicle");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only once `storage` is complete; adding a string afterwards could move
  // the others and leave them dangling. `storage` must also outlive the loop, as optarg points
  // into it.
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  opterr = 0;  // our own one-line messages
  optind = 0;  // glibc: start over, as a parse may run more than once in a process
  // The leading ':' in ":h" makes getopt report a missing value as ':' instead of '?', which lets
  // the two errors have their own messages. 'h' is the only short option.
  for (int c; (c = getopt_long(argc, argv.data(), ":h", table.data(), nullptr)) != -1;) {
    if (c == 'h') {
      o.help = true;
    } else if (c == ':' && optopt >= kRowBase && !kOptionRows[optopt - kRowBase].takes_value) {
      // BSD's getopt_long (mingw-w64) gives ':' for a value to an option that takes none.
      const std::string word = argv[optind - 1];
      throw UsageError{"option '" + word.substr(0, word.find('=')) + "' takes no value"};
    } else if (c == ':') {
      // optopt holds the value of the option at fault, so a number from 256 up leads back to a row
      // and its long name, and a smaller one is the short option's letter.
      const std::string name = optopt >= kRowBase ? std::string("--") + kOptionRows[optopt - kRowBase].name
                                                  : std::string("-") + static_cast<char>(optopt);
      throw UsageError{"option '" + name + "' needs a value"};
    } else if (c == '?') {
      // For a long option optind has already moved past the word, so the word at fault is the one
      // before it. For a short option the letter comes from optopt instead, as several can share
      // one word.
      std::string word = argv[optind - 1];
      if (word.rfind("--", 0) != 0) throw UsageError{std::string("unknown option '-") + static_cast<char>(optopt) + "'"};
      word = word.substr(0, word.find('='));
      // glibc leaves the option's value in optopt when a known option got a value it does not
      // take, and 0 when the name is unknown or ambiguous.
      if (optopt != 0) throw UsageError{"option '" + word + "' takes no value"};
      std::string matches;
      for (const OptionRow& row : kOptionRows) {
        // Collects the names that begin with the typed word. "--sca" fits two rows, so the message
        // lists (--scale --scaling); substr(1) drops the leading space of the list.
        if (("--" + std::string(row.name)).rfind(word, 0) == 0) matches += std::string(" --") + row.name;
      }
      if (!matches.empty()) throw UsageError{"ambiguous option '" + word + "' (" + matches.substr(1) + ")"};
      throw UsageError{"unknown option '" + word + "'"};
    } else {
      const OptionRow& row = kOptionRows[c - kRowBase];
      // optarg is read only for rows that take a value, since getopt leaves it null for the others
      // and a string cannot be built from null.
      const std::string value = row.takes_value ? optarg : "";
      // "--wav=" reaches this point with an empty value. Refusing it lets the rest of the code
      // read an empty string in the options as "not given".
      if (row.takes_value && value.empty()) {
        throw UsageError{std::string("--") + row.name + " needs a non-empty value"};
      }
      row.apply(o, value);
    }
  }
  // getopt_long moves the words that are no options to the end, so after the loop optind stands at
  // the first of them, if there is one.
  if (optind < argc) throw UsageError{std::string("unexpected argument '") + argv[optind] + "'"};
  if (o.record_shaped && o.record.empty()) {
    throw UsageError{"--record-size, --record-fps, --record-look and --record-preset shape a --record FILE"};
  }
  // ffmpeg has a check of its own because its row does not set record_shaped, and the message can
  // then name the one option concerned.
  if (!o.record_settings.ffmpeg.empty() && o.record.empty()) {
    throw UsageError{"--ffmpeg names the program that records a --record FILE"};
  }
  // The contact sheet and the statistics need every scene from the top. When both are given with
  // --scene, the message names --stats.
  if (o.scene > 0 && (!o.contact_sheet.empty() || o.stats)) {
    throw UsageError{std::string("--scene does not go with ") + (o.stats ? "--stats" : "--contact-sheet") +
                     ", which covers the whole run"};
  }
  // The clip ends where the --until scene begins, so it has to lie after the start: --scene 3
  // --until 4 plays scene 3 alone, while --scene 3 --until 3 would play nothing and is refused.
  if (o.until > 0 && o.until <= o.scene) {
    throw UsageError{"--until names a scene before the one --scene starts at"};
  }
  if (o.until > 0 && (!o.contact_sheet.empty() || o.stats)) {
    throw UsageError{std::string("--until does not go with ") + (o.stats ? "--stats" : "--contact-sheet") +
                     ", which covers the whole run"};
  }
  // Virtual() looks at the options as a whole, so this too has to wait until all of them are
  // applied.
  if (o.loop && o.Virtual()) throw UsageError{"--loop is for live play, not for the virtual machine's outputs"};
}

// The scene count and names are taken from the scene table at run time, wrapped at 80 columns and
// indented by 23 to stand under the descriptions. The options themselves are typed out here, so a
// new row in kOptionRows needs its line added by hand, and a changed default or range its text
// updated.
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
         "  --scaling MODE       sharp (default), integer, nearest or crt (a VGA monitor's\n"
         "                       double-scanned lines, through OpenGL; sharp below 3x)\n"
         "  --sync-report        print how far picture and sound were apart (live play)\n"
         "  --keys MODE          latched (default): an Esc press counts at the next cue,\n"
         "                       however short; exact: the key as it stands, as the\n"
         "                       original read it (the virtual machine always is exact)\n"
         "  --scene NAME         start at that scene, reached unseen on the virtual machine,\n"
         "                       with picture and sound as a whole run has them; NAME is\n"
         "                       one of these or its number 1.." + std::to_string(scenes::DemoScenes().size() - 1) + ":\n" +
         SceneNames(23, 80) +
         "  --until NAME         end the run where that scene begins (as --scene names it):\n"
         "                       with --scene, a clip of the scenes between\n"
         "  --loop               start over after the ending (live play); Esc or Q ends it\n"
         "  --volume N           sound volume 0..100 per cent (default 100; 9 and 0 step it)\n"
         "  --screenshot-dir DIR where S and F12 save the frame on screen (default: the\n"
         "                       current folder)\n"
         "  --list-scenes        print each scene's number, name and start time, and exit\n"
         "  --no-config          do not read the config file\n"
         "  --headless           run on the virtual machine with no output\n"
         "  --frames DIR         write every frame as DIR/frame_000001.png ...\n"
         "  --frame-hashes FILE  write '<frame> <hash>' per frame (FNV-1a 64 of screen + registers)\n"
         "  --timeline FILE      write '<sample> <position> <row>' per row played\n"
         "  --wav FILE           write the sound as 44100 Hz 16-bit stereo WAV\n"
         "  --record FILE        record a video at 70 fps, 1600x1200, with the sound:\n"
         "                       .mp4 (H.264, AAC) or .mkv (lossless FFV1, FLAC); needs ffmpeg\n"
         "  --record-size WxH    the 4:3 picture's size (default 1600x1200; 2880x2160 for 4K)\n"
         "  --record-fps N       70 (default) or 60: each frame shows the demo's frame on\n"
         "                       screen at its instant, as a 60 Hz display does\n"
         "  --record-look LOOK   sharp (default) or crt: a VGA monitor's double-scanned lines\n"
         "  --record-preset P    fast (default), quality (for an upload) or lossless\n"
         "  --ffmpeg PATH        the ffmpeg to record with (default: ffmpeg on the PATH; on\n"
         "                       Windows ffmpeg.exe beside firechronicle.exe first)\n"
         "  --contact-sheet FILE write one PNG with a frame from the middle of each scene\n"
         "  --stats              print the work time per frame of each scene at the end\n"
         "  --press KEY@S[+D]    press KEY (esc, 1, other) at S seconds, held D seconds (0.1)\n"
         "  -h, --help, --version  this text, or the version; both name the data folder\n"
         "\n"
         "Keys: Esc ends the demo at its next cue; 1 steps the war picture on. In live\n"
         "play: PageDown and PageUp jump to the next and the previous scene; Space or P\n"
         "pauses and resumes; M mutes; 9 and 0 turn the sound down and up; S or F12\n"
         "saves the frame on screen as firechronicle-NNNNNN.png; Q quits; F, F11 or\n"
         "Alt+Enter toggles full screen.\n"
         "Config file, read first (the command line wins; --no-config skips it):\n" +
         ConfigFileShown() + "\n"
         "one long option a line: 'scale = 2', 'fullscreen', '# a comment'.\n"
         "Exit codes: 0 done, 1 Esc or window closed, 2/3/5/100 a picture file could\n"
         "not be read, 4 a headless run whose cue can never come, 64 bad option or\n"
         "output path, 65 a module the music kit cannot play, 66 no module, 69 no\n"
         "display, 74 an output could not be written, 129/130/143 hang-up, Ctrl+C,\n"
         "SIGTERM, 203 out of memory.\n";
  // With no folder known the line is left out, rather than printed with nothing after it.
  if (!data_folder.empty()) text += "\nData folder: " + data_folder + "\n";
  // FC_HOME_PAGE is joined to its neighbours by the compiler, so the build has to define it as a
  // quoted string literal.
  text += "\nReport bugs at: " FC_HOME_PAGE "/issues\n"
          "firechronicle home page: <" FC_HOME_PAGE ">\n";
  return text;
}

std::string VersionText(const std::string& data_folder) {
  // FC_VERSION likewise has to be a string literal, as it is pasted between two others.
  std::string text = "firechronicle " FC_VERSION "\n"
                     "Copyright (C) 2026 firechronicle developers\n"
                     "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                     "This is free software: you are free to change and redistribute it.\n"
                     "There is NO WARRANTY, to the extent permitted by law.\n";
  if (!data_folder.empty()) text += "Data folder: " + data_folder + "\n";
  return text;
}

}  // namespace app
