// SPDX-License-Identifier: GPL-3.0-or-later
// The demo run: its scene order, cue waits, Esc and every exit with its clean-up.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/demo.h"
#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "platform/virtual_machine.h"

using frame::Demo;
using testing_support::DemoFixture;

namespace {

// Forwards to the virtual machine and notes the calls that matter for the exits.
class LoggingMachine : public platform::VirtualMachine {
 public:
  using VirtualMachine::VirtualMachine;
  std::vector<std::string> log;
  // Logged before forwarding, so the suffix tells whether music was still on when the switch was
  // asked for. A plain "mode 3" in an expected log therefore also proves that the music had
  // stopped first.
  void SetMode(uint8_t mode) override {
    log.push_back("mode " + std::to_string(mode) + (MusicPlaying() ? " (music on)" : ""));
    VirtualMachine::SetMode(mode);
  }
  // Forwards first, so a start that throws leaves no entry.
  void StartMusic(const std::string& path) override {
    VirtualMachine::StartMusic(path);
    log.push_back("music start");
  }
  // Tests for music before forwarding, since afterwards there would be none to see. A stop with
  // nothing playing adds no entry, so a scene's own stop followed by another still reads as one.
  void StopMusic() override {
    if (MusicPlaying()) log.push_back("music stop");
    VirtualMachine::StopMusic();
  }
  // The text is logged as it came, line end included, so expected entries need their "\n".
  void ConsoleWrite(std::string_view text) override {
    log.push_back("console " + std::string(text));
    VirtualMachine::ConsoleWrite(text);
  }
};

// The scene lambdas capture nothing, so they reach the running test's list through this pointer.
// SetUp points it at the fixture's own vector, which lives only as long as that test.
std::vector<std::string>* g_order;

void Mark(Demo& d, const char* what) {
  g_order->push_back(std::string(what) + (d.MusicPlaying() ? " music" : " silent"));
}

// Each test gets its own folder with a module in it, and its own machine. console is declared
// before vm because vm is built on it.
struct RunFixture : ::testing::Test {
  std::string dir = testing_support::TempDir("run");
  std::ostringstream console;
  LoggingMachine vm{console};
  std::vector<std::string> order;
  void SetUp() override {
    testing_support::WriteS3m(dir);
    g_order = &order;
  }
  // Returns the run's exit code. Calls within one test share the machine, so its log and clock
  // carry on from one to the next. The default memory is 16 MiB, ample for the runs that are not
  // about memory.
  int Run(const std::vector<frame::Scene>& scenes, int64_t memory = 16 << 20) {
    frame::DemoConfig config;
    config.data_dir = dir;
    config.memory_bytes = memory;
    return frame::RunDemo(vm, config, scenes);
  }
};

}  // namespace

TEST_F(RunFixture, TitleCardInTextModeThenGraphicsAndMusic) {
  std::vector<frame::Scene> scenes = {
      {"title", [](Demo& d) { Mark(d, "title"); }, true},
      {"second", [](Demo& d) { Mark(d, "second"); }},
      {"last", [](Demo& d) {
         Mark(d, "last");
         d.StopMusic();
       }},
  };
  EXPECT_EQ(Run(scenes), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"title silent", "second music", "last music"}));
  // Mode 19 and the music come after the silent title and before "second". The scene stops the
  // music itself, and the exit adds no second stop.
  EXPECT_EQ(vm.log, (std::vector<std::string>{"mode 19", "music start", "music stop", "mode 3"}));
  EXPECT_EQ(console.str(), "");
}

// The switch follows the list's flags, not the index: no text-mode scene, no title.
TEST_F(RunFixture, GraphicsAndMusicStartBeforeTheFirstSceneNotInTextMode) {
  // With no flag set, graphics come before "a"; with two flagged scenes they wait for "c". No
  // scene here stops the music, so the "music stop" in the log is the run's own doing.
  struct {
    std::vector<frame::Scene> scenes;
    std::vector<std::string> order;
  } cases[] = {
      {{{"a", [](Demo& d) { Mark(d, "a"); }}, {"b", [](Demo& d) { Mark(d, "b"); }}}, {"a music", "b music"}},
      {{{"a", [](Demo& d) { Mark(d, "a"); }, true},
        {"b", [](Demo& d) { Mark(d, "b"); }, true},
        {"c", [](Demo& d) { Mark(d, "c"); }}},
       {"a silent", "b silent", "c music"}},
  };
  for (const auto& c : cases) {
    order.clear();
    vm.log.clear();
    EXPECT_EQ(Run(c.scenes), 0);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(vm.log, (std::vector<std::string>{"mode 19", "music start", "music stop", "mode 3"}));
  }
}

TEST_F(RunFixture, EscAtACueWaitStopsMusicThenTextModeExit1) {
  vm.AddKeyPress(platform::kKeyEsc, 44100, 4410);
  std::vector<frame::Scene> scenes = {
      {"title", [](Demo&) {}, true},
      {"wait", [](Demo& d) {
         d.WaitCue(frame::AtPosition(5));
         Mark(d, "not reached");
       }},
  };
  EXPECT_EQ(Run(scenes), 1);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(vm.log, (std::vector<std::string>{"mode 19", "music start", "music stop", "mode 3"}));
  // Whole-number division drops any remainder, so this holds only on a multiple of 63. As 44100 is
  // 700 * 63, the two bounds below leave 44100 itself as the one time that passes.
  EXPECT_EQ(vm.Time() / 63 * 63, vm.Time());
  EXPECT_GE(vm.Time(), 44100);
  EXPECT_LT(vm.Time(), 44100 + 63);  // seen at the first test after the press
}

TEST_F(RunFixture, EscReleasedBeforeTheWaitIsNotSeen) {
  // Held from 100 to 300 and let go while the fade is still running, so the wait that follows
  // finds no key down.
  vm.AddKeyPress(platform::kKeyEsc, 100, 200);
  std::vector<frame::Scene> scenes = {
      {"title", [](Demo&) {}, true},
      {"fade then wait", [](Demo& d) {
         frame::Palette p;
         d.FadeToWhite(p, 1);  // no Esc test during a fade
         d.WaitCue(frame::AtRow(2));
         Mark(d, "waited");
         d.StopMusic();
       }},
  };
  EXPECT_EQ(Run(scenes), 0);
  EXPECT_EQ(order, std::vector<std::string>{"waited music"});
}

TEST_F(RunFixture, CueConditions) {
  struct Case {
    // The name also picks the slack below: one containing "at once" is allowed two polls instead
    // of one, so rewording it can change the check.
    const char* name;
    std::function<void(Demo&)> before;
    frame::Cue cue;
    int64_t ends_at;  // the first row start at which the wait is met
  };
  // Times are in the machine's ticks. A row is 84 polls of 63 ticks, so each row start falls on a
  // poll; a position is 64 rows, or 338688 ticks. Row 32 asked for at row 40 has gone by, so it
  // comes at 338688 + 32 * 5292 = 508032.
  const int64_t row = 5292, pos = 64 * row;
  const Case cases[] = {
      {"row = 32", {}, frame::AtRow(32), 32 * row},
      {"row = 32 begun at row 40", [](Demo& d) { d.WaitCue(frame::AtRow(40)); }, frame::AtRow(32),
       pos + 32 * row},
      {"row > 20 begun at row 21 ends at once", [](Demo& d) { d.WaitCue(frame::AtRow(21)); },
       frame::AfterRow(20), 21 * row},
      {"position = 2", {}, frame::AtPosition(2), 2 * pos},
      {"position = 1 and row > 40", {}, frame::AtPositionAfterRow(1, 40), pos + 41 * row},
      {"position = 0 after it passed waits for the wrap",
       [](Demo& d) { d.WaitCue(frame::AtPosition(1)); }, frame::AtPosition(0), 22 * pos},
  };
  for (const Case& c : cases) {
    // A new machine for each case, so the clock and the music start afresh and ends_at counts from
    // the start.
    DemoFixture fx(dir);
    if (c.before) c.before(fx.d());
    fx.d().WaitCue(c.cue);
    // The wait ends at the first poll at or after the row start; one that holds at
    // once still polls once more.
    const int64_t slack = std::string(c.name).find("at once") != std::string::npos ? 126 : 63;
    EXPECT_GE(fx.vm.Time(), c.ends_at) << c.name;
    EXPECT_LT(fx.vm.Time(), c.ends_at + slack) << c.name;
  }
}

TEST_F(RunFixture, TooLittleMemoryForTheBuffersIs203BeforeTheTitle) {
  std::vector<frame::Scene> scenes = {{"title", [](Demo& d) { Mark(d, "title"); }, true}};
  // One byte short of the 222000 that the next test shows to be enough for the buffers.
  EXPECT_EQ(Run(scenes, 221999), 203);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(console.str(), "Runtime error 203 at DemoRun(TableC).\n");
  // The message is the whole log: the failure comes before graphics or music, so there is no mode
  // to restore and nothing to stop.
  EXPECT_EQ(vm.log, std::vector<std::string>{"console " + console.str()});
}

TEST_F(RunFixture, RoomForTheBuffersButNotTheModule) {
  std::vector<frame::Scene> scenes = {{"title", [](Demo& d) { Mark(d, "title"); }, true},
                                      {"graphic", [](Demo& d) { Mark(d, "graphic"); }}};
  // The kit's line after text mode, then ours naming the file (no diagnostics stream:
  // on the console too). A kit error is a failure: 65.
  EXPECT_EQ(Run(scenes, 222000 + 100), 65);
  // The title has already run, because the module is loaded only when the first graphic scene is
  // due. The 100 bytes left over cannot hold it.
  EXPECT_EQ(order, std::vector<std::string>{"title silent"});
  // The folder joined with the name as the system writes paths.
  const std::string module = (std::filesystem::path(dir) / "cfire.s3m").string();
  const std::string ours = "firechronicle: " + module + ": " +
                           std::to_string(std::filesystem::file_size(dir + "/cfire.s3m")) +
                           " bytes, more than the memory the run has left\n";
  EXPECT_EQ(console.str(), "MIDAS Error: Out of conventional memory\n" + ours);
  // The indexes below count back from the end; on a shorter log the unsigned subtraction would
  // wrap round.
  ASSERT_GE(vm.log.size(), 3u);
  EXPECT_EQ(vm.log[vm.log.size() - 3], "mode 3");
  EXPECT_EQ(vm.log[vm.log.size() - 2], "console MIDAS Error: Out of conventional memory\n");
}

TEST_F(RunFixture, MissingModuleIsTheKitsMessageAndExit66) {
  // SetUp wrote the module, so it has to be taken away again before the run.
  std::filesystem::remove(dir + "/cfire.s3m");
  std::vector<frame::Scene> scenes = {{"title", [](Demo&) {}, true}, {"graphic", [](Demo&) {}}};
  EXPECT_EQ(Run(scenes), 66);
  EXPECT_EQ(console.str(), "MIDAS Error: File does not exist\nfirechronicle: cfire.s3m: not found in " +
                               std::filesystem::path(dir).lexically_normal().string() +
                               "; give the data folder with --data DIR\n");
}

TEST_F(RunFixture, RuntimeErrorInsideAScene) {
  std::vector<frame::Scene> scenes = {
      {"title", [](Demo&) {}, true},
      {"blocks", [](Demo& d) {
         frame::MemoryBlock a = d.Allocate(5000, "VortexLandscape");
         // 1 << 30 is 1 GiB against the run's 16 MiB, so this request fails while the first block
         // is still held. The name passed in is the place that the error line reports.
         frame::MemoryBlock b = d.Allocate(1 << 30, "VortexLandscape");
       }},
  };
  EXPECT_EQ(Run(scenes), 203);
  EXPECT_EQ(console.str(), "Runtime error 203 at VortexLandscape.\n");
  // The error line comes after mode 3, so it is written to the text screen, once the music has
  // stopped.
  EXPECT_EQ(vm.log, (std::vector<std::string>{"mode 19", "music start", "music stop", "mode 3",
                                              "console Runtime error 203 at VortexLandscape.\n"}));
}

TEST_F(RunFixture, ProgramWideVariablesStartAtZeroInEveryRun) {
  struct Counter {
    int value;
  };
  static int seen[2];
  std::vector<frame::Scene> scenes = {{"title", [](Demo& d) {
                                         // Counts 0 then 1 over the two runs, giving each its own
                                         // slot in seen. The first run leaves value at 1, so a
                                         // block carried over would put 1 in seen[1].
                                         static int run = 0;
                                         seen[run++] = d.Globals<Counter>().value++;
                                       }, true},
                                      {"end", [](Demo& d) { d.StopMusic(); }}};
  Run(scenes);
  Run(scenes);
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[1], 0);
}
