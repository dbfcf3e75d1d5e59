// SPDX-License-Identifier: GPL-3.0-or-later
// The web build in headless Chromium: the page's canvas against the virtual machine's
// frames of the same data, full screen, Esc ending the run with exit 1 in #status, and
// data files of your own ending the run as the program ends it on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "helpers/scripted_run.h"
#include "helpers/virtual_frames.h"
#include "output/png.h"

namespace {

using testing_support::ReadText;
using testing_support::Have;
using testing_support::FreshDir;

// The share of pixels of the canvas (r, g, b, a) that have the frame's colour exactly.
double Match(const std::string& rgba, const testing_support::VirtualFrame& f) {
  int same = 0;
  for (int i = 0; i < platform::kScreenBytes; ++i) {
    const uint8_t* c = f.dac.data() + 3 * f.screen[i];
    const auto* p = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * i;
    same += p[0] == platform::Expand6(c[0]) && p[1] == platform::Expand6(c[1]) && p[2] == platform::Expand6(c[2]) &&
            p[3] == 255;
  }
  return same / static_cast<double>(platform::kScreenBytes);
}

// The page as `make web` builds it, and a fresh folder for the run's files in `out`;
// a skip or a failure is recorded when they cannot be had.
void PreparePage(std::string& out) {
  if (!Have("emcc")) {
    GTEST_SKIP() << "emscripten is not installed: the web build is not tested (scripts/install-deps installs it)";
  }
  const char* chromium = std::getenv("CHROMIUM");
  if (!(chromium && *chromium) && !Have("chromium") && !Have("chromium-browser")) {
    GTEST_SKIP() << "Chromium is not installed: the web page is not tested (scripts/install-deps installs it)";
  }
  EXPECT_EQ(std::system("/usr/bin/python3 -c 'import websocket' 2>/dev/null"), 0)
      << "python3-websocket is needed to drive Chromium (scripts/install-deps installs it)";
  out = FreshDir("fc_web_test");
  ASSERT_NE(out, "") << "no folder for the run's files";
  std::string build = std::string(FC_SOURCE_DIR "/scripts/build-web ") + FC_WEB_SITE + " >" + out + "/build.log 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << ReadText(out + "/build.log");
}

TEST(WebPage, CanvasShowsTheVirtualMachinesFramesAndEscEndsIt) {
  std::string out;
  PreparePage(out);
  if (IsSkipped() || HasFailure()) return;

  // In the burning words, and in the flight over the landscape, where every frame differs;
  // through WebGL, even where the browser draws it on the processor.
  const int64_t kShots[] = {980, 3010};
  std::string drive = std::string("FC_PAGE_QUERY=picture=webgl /usr/bin/python3 ") + FC_WEB_DRIVER + " " +
                      FC_WEB_SITE + " " + out;
  for (int64_t k : kShots) drive += " " + std::to_string(k);
  drive += " >" + out + "/drive.log 2>&1";
  ASSERT_EQ(std::system(drive.c_str()), 0) << ReadText(out + "/drive.log") << ReadText(out + "/console");
  ASSERT_NE(ReadText(out + "/stats.json").find("\"picture\": \"webgl\""), std::string::npos)
      << "the page did not draw through WebGL: " << ReadText(out + "/stats.json").substr(0, 400);

  for (size_t n = 1; n <= std::size(kShots); ++n) {
    SCOPED_TRACE("shot " + std::to_string(n));
    std::string rgba = ReadText(out + "/shot_" + std::to_string(n) + ".rgba");
    ASSERT_EQ(rgba.size(), 4u * platform::kScreenBytes);
    int64_t k = std::atoll(ReadText(out + "/shot_" + std::to_string(n) + ".frame").c_str());
    EXPECT_GE(k, kShots[n - 1]);
    // The web machine keeps the virtual machine's count of waits and polls, so its frame
    // k is the virtual machine's frame k; the nearest match either way tells how far off
    // a failure is.
    std::vector<testing_support::VirtualFrame> frames =
        testing_support::VirtualFrames(FC_DATA_DIR, std::max<int64_t>(1, k - 70), k + 70);
    ASSERT_FALSE(frames.empty());
    double best = -1;
    int64_t best_k = -1;
    for (const auto& f : frames) {
      double m = Match(rgba, f);
      if (m > best || (m == best && std::llabs(f.k - k) < std::llabs(best_k - k))) best = m, best_k = f.k;
    }
    auto at = std::find_if(frames.begin(), frames.end(), [&](const auto& x) { return x.k == k; });
    ASSERT_NE(at, frames.end()) << "no virtual frame " << k;
    const auto& f = *at;
    double same = Match(rgba, f);
    EXPECT_EQ(same, 1.0) << "the page's frame " << k << " on " << same * 100 << " % of the pixels; best frame "
                         << best_k << " on " << best * 100 << " %; both left in " << out;
    if (same < 1.0) {
      // The virtual frame as the canvas would hold it, to be looked at beside the shot.
      std::ofstream v(out + "/virtual_" + std::to_string(n) + ".rgba", std::ios::binary);
      for (uint8_t c : f.screen) {
        const uint8_t* rgb = f.dac.data() + 3 * c;
        const char px[4] = {static_cast<char>(platform::Expand6(rgb[0])), static_cast<char>(platform::Expand6(rgb[1])),
                            static_cast<char>(platform::Expand6(rgb[2])), static_cast<char>(255)};
        v.write(px, 4);
      }
    }
    std::set<uint8_t> colours(f.screen.begin(), f.screen.end());
    EXPECT_GE(colours.size(), 16u) << "a picture, not a blank";
    std::printf("shot %zu: page frame %lld on %.2f %% of the virtual frame's pixels\n", n, static_cast<long long>(k),
                same * 100);
  }

  // The picture 4:3, centred, touching two opposite sides of the stage.
  std::istringstream geo(ReadText(out + "/geometry"));
  double sx, sy, sw, sh, vx, vy, vw, vh;
  ASSERT_TRUE(static_cast<bool>(geo >> sx >> sy >> sw >> sh >> vx >> vy >> vw >> vh)) << ReadText(out + "/geometry");
  EXPECT_NEAR(vw * 3, vh * 4, 4.0);
  EXPECT_NEAR(vx - sx, sx + sw - (vx + vw), 1.5);
  EXPECT_NEAR(vy - sy, sy + sh - (vy + vh), 1.5);
  EXPECT_TRUE(std::abs(vw - sw) < 1.5 || std::abs(vh - sh) < 1.5) << vw << "x" << vh << " in " << sw << "x" << sh;

  EXPECT_EQ(ReadText(out + "/fullscreen"), "1 0\n") << "full screen on F11, then back";
  EXPECT_EQ(ReadText(out + "/exit_code"), "1\n") << ReadText(out + "/status");
  EXPECT_NE(ReadText(out + "/status").find("Esc"), std::string::npos) << ReadText(out + "/status");
  std::printf("%s", ReadText(out + "/console").c_str());
  if (!HasFailure()) std::filesystem::remove_all(out);
}

// Where WebGL is missing (or drawn by the processor) the page paints a 2D canvas.
TEST(WebPage, TheCanvasWithoutWebGLShowsTheSameFrames) {
  std::string out;
  PreparePage(out);
  if (IsSkipped() || HasFailure()) return;
  std::string drive = std::string("FC_PAGE_QUERY=picture=2d /usr/bin/python3 ") + FC_WEB_DRIVER + " " + FC_WEB_SITE +
                      " " + out + " 980 >" + out + "/drive.log 2>&1";
  ASSERT_EQ(std::system(drive.c_str()), 0) << ReadText(out + "/drive.log") << ReadText(out + "/console");
  ASSERT_NE(ReadText(out + "/stats.json").find("\"picture\": \"2d\""), std::string::npos);
  std::string rgba = ReadText(out + "/shot_1.rgba");
  ASSERT_EQ(rgba.size(), 4u * platform::kScreenBytes);
  int64_t k = std::atoll(ReadText(out + "/shot_1.frame").c_str());
  std::vector<testing_support::VirtualFrame> frames = testing_support::VirtualFrames(FC_DATA_DIR, k, k);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].k, k);
  EXPECT_EQ(Match(rgba, frames[0]), 1.0) << "the page's frame " << k << "; left in " << out;
  if (!HasFailure()) std::filesystem::remove_all(out);
}

TEST(WebPage, YourOwnFilesPlayAndEndTheRunAsTheProgramEndsIt) {
  std::string out;
  PreparePage(out);
  if (IsSkipped() || HasFailure()) return;
  // The shipped data with a module of your own that is none.
  std::string data = out + "/data";
  std::filesystem::create_directory(data);
  for (const auto& e : std::filesystem::directory_iterator(FC_DATA_DIR)) {
    std::filesystem::copy_file(e.path(), data + "/" + e.path().filename().string());
  }
  std::ofstream(data + "/cfire.s3m", std::ios::trunc) << std::string(64, 'x');

  std::string native = std::string(FC_BINARY " --headless --data ") + data + " >" + out + "/native.out 2>&1";
  int status = std::system(native.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  std::string said = ReadText(out + "/native.out");
  ASSERT_NE(said.find("MIDAS Error: Invalid module file"), std::string::npos) << said;

  std::string drive = std::string("/usr/bin/python3 ") + FC_WEB_DRIVER + " " + FC_WEB_SITE + " " + out +
                      " --files " + data + "/cfire.s3m >" + out + "/drive.log 2>&1";
  ASSERT_EQ(std::system(drive.c_str()), 0) << ReadText(out + "/drive.log") << ReadText(out + "/console");
  EXPECT_EQ(ReadText(out + "/exit_code"), std::to_string(WEXITSTATUS(status)) + "\n") << ReadText(out + "/status");
  EXPECT_NE(ReadText(out + "/status").find("MIDAS Error: Invalid module file"), std::string::npos)
      << ReadText(out + "/status");
  if (!HasFailure()) std::filesystem::remove_all(out);
}

// The player's keys on the page: Space holds the picture, S downloads the frame on
// screen as the virtual machine has it (with the 4:3 pixel shape), 9 turns it down,
// each with its note, and Q ends the run as Esc does.
TEST(WebPage, PlayerKeysPauseSaveTurnDownAndQuit) {
  std::string out;
  PreparePage(out);
  if (IsSkipped() || HasFailure()) return;
  std::string drive = std::string("/usr/bin/python3 ") + FC_WEB_KEYS_DRIVER + " " + FC_WEB_SITE + " " + out +
                      " >" + out + "/drive.log 2>&1";
  ASSERT_EQ(std::system(drive.c_str()), 0) << ReadText(out + "/drive.log");
  const std::string keys = ReadText(out + "/keys.json");
  const size_t p = keys.find("\"paused\": [");
  ASSERT_NE(p, std::string::npos) << keys;
  long long a = -1, b = -2;
  ASSERT_EQ(std::sscanf(keys.c_str() + p, "\"paused\": [%lld, %lld]", &a, &b), 2) << keys;
  EXPECT_EQ(a, b) << "the picture moved while paused";
  EXPECT_NE(keys.find("\"notes\": [\"Paused\", \"Saved firechronicle-"), std::string::npos) << keys;
  EXPECT_NE(keys.find("\"Volume 90 %\", \"Playing\"]"), std::string::npos) << keys;
  EXPECT_NE(keys.find("\"note_gone\": true"), std::string::npos) << keys;
  EXPECT_EQ(ReadText(out + "/exit_code"), "1\n") << ReadText(out + "/status");

  std::string shot;
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    if (e.path().extension() == ".png") shot = e.path().string();
  }
  ASSERT_NE(shot, "") << "no screenshot downloaded";
  const std::string name = std::filesystem::path(shot).filename().string();
  ASSERT_EQ(name.size(), std::string("firechronicle-000000.png").size()) << name;
  const int64_t k = std::atoll(name.substr(14, 6).c_str());
  EXPECT_EQ(k, a) << "the screenshot is not the paused frame";
  const std::string bytes = ReadText(shot);
  // pHYs 6:5 pixels a unit: a pixel 5 wide to 6 high, as --frames writes it.
  EXPECT_NE(bytes.find(std::string("pHYs\0\0\0\x06\0\0\0\x05\0", 13)), std::string::npos);
  output::PngImage png = output::ReadPng(shot);
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  std::vector<testing_support::VirtualFrame> frames = testing_support::VirtualFrames(FC_DATA_DIR, k, k);
  ASSERT_EQ(frames.size(), 1u);
  std::string rgba(4 * platform::kScreenBytes, '\xff');
  const int channels = output::PngImage::Channels(png.kind);
  for (int i = 0; i < platform::kScreenBytes; ++i) {
    for (int c = 0; c < 3; ++c) rgba[4 * i + c] = static_cast<char>(png.pixels[channels * i + c]);
  }
  EXPECT_EQ(Match(rgba, frames[0]), 1.0);
  if (!HasFailure()) std::filesystem::remove_all(out);
}

}  // namespace

namespace {

// Where scene `key` begins, in retraces, from the program's own list.
double SceneStartFrame(const std::string& dir, const std::string& key) {
  const std::string list = dir + "/scenes.txt";
  if (std::system((std::string(FC_BINARY " --list-scenes >") + list).c_str()) != 0) return -1;
  std::istringstream in(ReadText(list));
  int n, minutes;
  std::string name;
  double seconds;
  char colon;
  while (in >> n >> name >> minutes >> colon >> seconds) {
    if (name == key) return (minutes * 60 + seconds) * platform::kSampleRate / platform::kSamplesPerRetrace;
  }
  return -1;
}

// A shot of the page (name.rgba, name.frame in `out`) against the virtual machine's
// frame of the whole run: 1 when every pixel is the same.
double ShotMatch(const std::string& out, const std::string& name, int64_t* k) {
  std::string rgba = ReadText(out + "/" + name + ".rgba");
  *k = std::atoll(ReadText(out + "/" + name + ".frame").c_str());
  if (rgba.size() != 4u * platform::kScreenBytes) return -1;
  std::vector<testing_support::VirtualFrame> frames = testing_support::VirtualFrames(FC_DATA_DIR, *k, *k);
  if (frames.size() != 1 || frames[0].k != *k) return -1;
  return Match(rgba, frames[0]);
}

}  // namespace

// On a phone (390x844, touch): the page says what it is and links its source and
// licence; a tap starts it; the controls come with a tap and go after two still
// seconds, pause, mute, and are all reached by Tab and named for screen readers; a
// chapter and a deep link start at their scene with the virtual machine's own frames;
// stop ends as Esc does; a dropped folder is searched, a huge picture in it read only as
// far as the program reads; the worker's copy plays with the server gone; from file://
// the page says how to serve it.
TEST(WebPage, OnAPhoneControlsChaptersDeepLinksOfflineAndDroppedFolders) {
  std::string out;
  PreparePage(out);
  if (IsSkipped() || HasFailure()) return;
  // A folder of your own: a note, a 3 GB picture (sparse) at the top, and deeper down a
  // module that is none, in capitals.
  const std::string drop = out + "/drop";
  std::filesystem::create_directories(drop + "/deep");
  std::ofstream(drop + "/readme.txt") << "not data\n";
  std::ofstream(drop + "/deep/CFIRE.S3M") << std::string(64, 'x');
  std::filesystem::resize_file((std::ofstream(drop + "/War.dpf"), drop + "/War.dpf"), 3'000'000'000);
  std::string drive = std::string("/usr/bin/python3 ") + FC_WEB_PHONE_DRIVER + " " + FC_WEB_SITE + " " + out + " " +
                      drop + " >" + out + "/drive.log 2>&1";
  ASSERT_EQ(std::system(drive.c_str()), 0) << ReadText(out + "/drive.log") << ReadText(out + "/phone.json")
                                           << ReadText(out + "/console");
  const std::string seen = ReadText(out + "/phone.json");
  struct Expect {
    const char* what;
    const char* text;
  };
  const Expect kSeen[] = {
      {"the title", "\"title\": \"firechronicle"},
      {"how long it lasts", "It lasts 2:51, with sound."},
      {"the keys", "Space pause, M mute"},
      {"the licence, served", "\"LICENSE\": true"},
      {"the source archive, served", "-src.tar.gz\": true"},
      {"the favicon, served", "\"icon-32.png\": true"},
      {"the manifest, served", "\"manifest.webmanifest\": true"},
      {"the poster", "\"poster\": 1320"},
      {"the picture the phone's width", "\"view_width\": 390"},
      {"on its side, the picture the screen's height", "\"landscape_view\": [\n  0,\n  390\n ]"},
      {"controls on a tap", "\"after_tap\": true"},
      {"gone after two still seconds", "\"after_still\": false"},
      {"the play control once paused", "\"play_label_paused\": \"Play\""},
      {"mute pressed", "\"muted\": \"true\""},
      {"the controls named", "\"labels\": [\n   \"Pause\",\n   \"Stop\",\n   \"Mute\",\n   \"Volume\",\n   \"Scene\""},
      {"shown while a control has the focus", "\"shown_while_focused\": true"},
      {"quick taps on the controls no double click", "\"fullscreen\": false"},
      {"the chapter in the address", "\"chapter_address\": \"?scene=balls\""},
      {"stop ends as Esc", "\"stop\": [\n  \"1\",\n  \"Stopped with Esc. (exit code 1)\"\n ]"},
      {"the deep link's button", "\"deeplink_button\": \"Start at war picture\""},
      {"the folder searched", "\"folder_files\": \"Your files: war.dpf, cfire.s3m (the rest as shipped)\""},
      {"the folder's module ending the run", "\"65\",\n  \"MIDAS Error: Invalid module file"},
      {"the worker in charge", "\"worker\": \"activated\""},
      {"file://", "python3 -m http.server -d " FC_WEB_SITE " 8000"},
  };
  for (const Expect& e : kSeen) EXPECT_NE(seen.find(e.text), std::string::npos) << e.what << ":\n" << seen;
  for (const char* id : {"c-play", "c-stop", "c-mute", "c-volume", "c-chapter", "c-shot", "c-full"}) {
    EXPECT_NE(seen.find(std::string("\"") + id + "\""), std::string::npos) << "Tab never reached " << id;
  }
  long long a = -1, b = -2;
  const size_t p = seen.find("\"paused_frames\": [");
  ASSERT_NE(p, std::string::npos) << seen;
  ASSERT_EQ(std::sscanf(seen.c_str() + p, "\"paused_frames\": [ %lld, %lld", &a, &b), 2) << seen;
  EXPECT_EQ(a, b) << "the picture moved while paused by touch";

  // Each later start begins at its scene's first retrace, and its frames are the
  // virtual machine's of the whole run.
  const struct {
    const char* shot;
    const char* first;
    const char* scene;
  } kStarts[] = {{"chapter", "chapter_first_frame", "balls"}, {"deeplink", "deeplink_first_frame", "war-picture"}};
  for (const auto& s : kStarts) {
    SCOPED_TRACE(s.scene);
    const double start = SceneStartFrame(out, s.scene);
    ASSERT_GT(start, 0);
    const size_t at = seen.find(std::string("\"") + s.first + "\": ");
    ASSERT_NE(at, std::string::npos) << seen;
    const double first = std::atof(seen.c_str() + at + std::strlen(s.first) + 4);
    EXPECT_NEAR(first, start, 1.5) << "the first frame shown";
    int64_t k = -1;
    EXPECT_EQ(ShotMatch(out, s.shot, &k), 1.0) << "the page's frame " << k << "; left in " << out;
    EXPECT_GT(k, first);
  }
  std::printf("%s\n", seen.c_str());
  if (!HasFailure()) std::filesystem::remove_all(out);
}

// PageDown a second into a scene, a chapter back, then a chapter far ahead at once: the
// first two find their run parked at the scene (the window's parked runs, on fibers),
// the third fast-forwards unless the idle time has parked a run there already (a fast
// machine may have); each shows its scene's first retrace first, the virtual machine's
// own frame of the whole run.
TEST(WebPage, JumpsShowTheirSceneFromARunParkedThere) {
  std::string out;
  PreparePage(out);
  if (IsSkipped() || HasFailure()) return;
  // block-landscape (14 s): PageDown to the first chronicle, back, then the ending; PageUp to
  // the vortex landscape (31 s), and once every scene has its run parked, far back
  const int kFirst = 4;
  std::string drive = std::string("/usr/bin/python3 ") + FC_WEB_JUMPS_DRIVER + " " + FC_WEB_SITE + " " + out + " " +
                      std::to_string(kFirst) + " >" + out + "/drive.log 2>&1";
  ASSERT_EQ(std::system(drive.c_str()), 0) << ReadText(out + "/drive.log") << ReadText(out + "/console");
  const std::string jumps = ReadText(out + "/jumps.json");
  // Each jump's record, in order, as the page wrote it.
  std::vector<std::string> records;
  for (size_t at = jumps.find("\"scene\": "); at != std::string::npos; at = jumps.find("\"scene\": ", at + 1)) {
    records.push_back(jumps.substr(at, jumps.find('}', at) - at));
  }
  ASSERT_EQ(records.size(), 5u) << jumps;
  enum Parked { kNo, kYes, kEither };
  const struct {
    const char* scene;
    const char* key;
    Parked parked;
  } kJumps[] = {{"5", "first-chronicle", kYes},
                {"4", "block-landscape", kYes},
                {"11", "ending", kEither},
                {"10", "vortex-landscape", kYes},
                {"2", "burning-words", kYes}};
  for (size_t n = 0; n < std::size(kJumps); ++n) {
    const auto& j = kJumps[n];
    SCOPED_TRACE(std::string("jump to ") + j.key);
    EXPECT_NE(records[n].find(std::string("\"scene\": ") + j.scene + ","), std::string::npos) << records[n];
    if (j.parked != kEither) {
      EXPECT_NE(records[n].find(std::string("\"parked\": ") + (j.parked == kYes ? "true" : "false")), std::string::npos)
          << records[n];
    }
    const double start = SceneStartFrame(out, j.key);
    ASSERT_GT(start, 0);
    int64_t k = -1;
    const std::string shot = "jump_" + std::to_string(n + 1);
    EXPECT_EQ(ShotMatch(out, shot, &k), 1.0) << "the page's frame " << k << "; left in " << out;
    EXPECT_NEAR(static_cast<double>(k), start, 1.5) << "the first frame shown";
  }
  std::printf("%s\n", jumps.c_str());
  if (!HasFailure()) std::filesystem::remove_all(out);
}
