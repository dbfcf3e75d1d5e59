// SPDX-License-Identifier: GPL-3.0-or-later
// --scene: a run that starts at a later scene, reached unseen on the virtual machine.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "app/run.h"
#include "frame/demo.h"
#include "helpers/s3m_fixture.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace {

struct RunResult {
  int code = -1;
  std::string out, err;
  std::vector<std::string> hashes;  // "<k> <hash>" lines
  std::string sound;                // the WAV's samples, without the header
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RunResult RunWith(const std::string& name, std::vector<std::string> extra) {
  std::string dir = testing_support::TempDir("scene_start_" + name);
  std::vector<std::string> args = {"--data", FC_DATA_DIR, "--frame-hashes", dir + "/h.txt", "--wav", dir + "/s.wav"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::ostringstream out, err;
  RunResult r;
  r.code = app::RunProgram(args, out, err);
  r.out = out.str();
  r.err = err.str();
  std::ifstream in(dir + "/h.txt");
  for (std::string l; std::getline(in, l);) r.hashes.push_back(l);
  std::string wav = ReadAll(dir + "/s.wav");
  if (wav.size() >= 44) r.sound = wav.substr(44);
  return r;
}

const RunResult& Whole() {
  static const RunResult r = RunWith("whole", {});
  return r;
}

}  // namespace

TEST(SceneStart, NamesAndNumbers) {
  const std::vector<frame::Scene>& scenes = scenes::DemoScenes();
  struct Case {
    const char* arg;
    int index;
  } cases[] = {
      {"aurora-opening", 1}, {"first-chronicle", 5}, {"Second-Chronicle", 9}, {"ending", 11},
      {"1", 1},  {"6", 6}, {"11", 11}, {"0", -1}, {"12", -1}, {"title-card", -1},
      {"balls ", -1}, {"", -1}, {"-1", -1}, {"second chronicle", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(frame::FindScene(scenes, c.arg), c.index) << c.arg;
  EXPECT_EQ(frame::SceneKey("Vortex landscape"), "vortex-landscape");
}

TEST(SceneStart, WrongNameIsExit64ListingTheNames) {
  std::ostringstream out, err;
  EXPECT_EQ(app::RunProgram({"--scene", "bals", "--headless"}, out, err), 64);
  for (const char* name : {"'bals'", "aurora-opening", "rolling-picture", "ending", "1..11"}) {
    EXPECT_NE(err.str().find(name), std::string::npos) << name << " in " << err.str();
  }
  EXPECT_EQ(out.str(), "");
}

// From its first frame on, a run started at a scene is the whole run: the same frame
// numbers and hashes, and the sound from the retrace before that first frame.
TEST(SceneStart, FramesAndSoundAreThoseOfAWholeRunFromTheSceneOn) {
  const RunResult& whole = Whole();
  ASSERT_EQ(whole.code, 0) << whole.err;
  ASSERT_GT(whole.hashes.size(), 10000u);
  for (const char* scene : {"credits", "balls", "vortex-landscape"}) {
    SCOPED_TRACE(scene);
    RunResult r = RunWith(scene, {"--scene", scene});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_FALSE(r.hashes.empty());
    size_t first = std::stoul(r.hashes[0]);
    ASSERT_GT(first, 1u);
    std::vector<std::string> tail(whole.hashes.begin() + static_cast<std::ptrdiff_t>(first - 1), whole.hashes.end());
    EXPECT_EQ(r.hashes, tail);
    size_t from = (first - 1) * 630 * 4;
    ASSERT_LT(from, whole.sound.size());
    EXPECT_TRUE(r.sound == whole.sound.substr(from)) << r.sound.size() << " bytes vs " << whole.sound.size() - from;
    // The title card's words belong to the start the run skipped.
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Whole().out.rfind("Harvalon", 0), 0u);
}

// --until ends the run where that scene begins: the frames and the sound are the whole
// run's up to there, the last frame the one before the scene's first retrace; with
// --scene, a clip of the scenes between.
TEST(SceneStart, UntilEndsWithTheFrameBeforeTheSceneAsAWholeRunHasIt) {
  const RunResult& whole = Whole();
  ASSERT_EQ(whole.code, 0) << whole.err;
  std::vector<int64_t> starts;
  {
    std::ostringstream console;
    platform::VirtualMachine vm(console);
    frame::DemoConfig config;
    config.data_dir = FC_DATA_DIR;
    frame::RunDemo(vm, config, scenes::DemoScenes(), [&](size_t, const char*) { starts.push_back(vm.Time()); });
  }
  const struct {
    std::vector<std::string> args;
    size_t until;
  } cases[] = {
      {{"--until", "credits"}, 3},
      {{"--scene", "balls", "--until", "war-picture"}, 8},
      {{"--scene", "10", "--until", "11"}, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = RunWith("until", c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_FALSE(r.hashes.empty());
    const size_t first = std::stoul(r.hashes.front()), last = std::stoul(r.hashes.back());
    EXPECT_EQ(static_cast<int64_t>(last), starts[c.until] / 630) << "the last frame";
    ASSERT_LE(last, whole.hashes.size());
    std::vector<std::string> slice(whole.hashes.begin() + static_cast<std::ptrdiff_t>(first - 1),
                                   whole.hashes.begin() + static_cast<std::ptrdiff_t>(last));
    EXPECT_EQ(r.hashes, slice);
    const size_t from = c.args[0] == "--scene" ? (first - 1) * 630 * 4 : 0;
    const size_t to = static_cast<size_t>(starts[c.until]) * 4;
    EXPECT_TRUE(r.sound == whole.sound.substr(from, to - from)) << r.sound.size() << " bytes vs " << to - from;
  }
  // Not before the start, nor with the outputs of a whole run.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--scene", "balls", "--until", "credits", "--headless"},
           {"--scene", "balls", "--until", "balls", "--headless"},
           {"--until", "credits", "--stats"},
           {"--until", "nowhere", "--headless"}}) {
    std::ostringstream out, err;
    EXPECT_EQ(app::RunProgram(bad, out, err), 64) << bad[1] << " " << bad[3];
  }
}

// --list-scenes: number, name and start time, from a silent run of the data.
TEST(SceneStart, ListScenesGivesEachScenesNumberNameAndStart) {
  std::ostringstream out, err;
  ASSERT_EQ(app::RunProgram({"--data", FC_DATA_DIR, "--list-scenes"}, out, err), 0) << err.str();
  std::istringstream lines(out.str());
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  ASSERT_EQ(got.size(), scenes::DemoScenes().size() - 1) << out.str();
  EXPECT_EQ(got[0], " 1  aurora-opening     0:00.00");
  EXPECT_EQ(got[10].substr(0, 23), "11  ending             ");
  // Each after the one before it.
  std::string previous = "0:00.00";
  for (size_t i = 1; i < got.size(); ++i) {
    std::string at = got[i].substr(23);
    EXPECT_GT(std::make_pair(at.size(), at), std::make_pair(previous.size(), previous)) << got[i];
    previous = at;
  }
  EXPECT_EQ(out.str().find("Harvalon"), std::string::npos);
}
