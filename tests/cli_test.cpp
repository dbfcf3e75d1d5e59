// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: options, errors before the run, and the outputs of a headless run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/options.h"
#include "app/run.h"
#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "frame/demo.h"
#include "platform/interrupt.h"
#include "platform/virtual_machine.h"
#include "platform/windows_names.h"

#include <cmath>
#include <csignal>

namespace {

int RunCli(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::ostringstream o, e;
  int code = app::RunProgram(args, o, e);
  if (out) *out = o.str();
  if (err) *err = e.str();
  return code;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace

TEST(Options, WrongOptionsAreExit64WithOneLineAndAPointerToHelp) {
  const std::string kSizeWanted =
      "--record-size wants the 4:3 picture's even width and height, WxH from 320x240 to 7680x5760 "
      "(1600x1200, 2880x2160), got ";
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=3"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--data"}, "option '--data' needs a value"},
      {{"--data="}, "--data needs a non-empty value"},
      {{"--frame", "x"}, "ambiguous option '--frame' (--frames --frame-hashes)"},
      {{"--headless=yes"}, "option '--headless' takes no value"},
      {{"--press", "esc"}, "--press wants KEY@S[+D], got 'esc'"},
      {{"--press", "f1@2"}, "--press: unknown key 'f1' (esc, 1 or other)"},
      {{"--press", "esc@-1"}, "--press: not a time in seconds: '-1'"},
      {{"--press", "esc@1+x"}, "--press: not a time in seconds: 'x'"},
      {{"--scale", "0"}, "--scale wants a whole number 1..16, got '0'"},
      // Numbers are digits only: no sign, no space, no wrap past the type's width.
      {{"--scale", " 2"}, "--scale wants a whole number 1..16, got ' 2'"},
      {{"--scale", "+2"}, "--scale wants a whole number 1..16, got '+2'"},
      {{"--scale", "18446744073709551618"}, "--scale wants a whole number 1..16, got '18446744073709551618'"},
      {{"--press", "esc@1++1"}, "--press: not a time in seconds: '+1'"},
      {{"--press", "esc@ 1"}, "--press: not a time in seconds: ' 1'"},
      {{"--press", "esc@1e1"}, "--press: not a time in seconds: '1e1'"},
      {{"--press", "esc@1+.1."}, "--press: not a time in seconds: '.1.'"},
      {{"--press", "esc@99999999999999999999"}, "--press: not a time in seconds: '99999999999999999999'"},
      {{"--record-size", "4294967616x240"}, kSizeWanted + "'4294967616x240'"},
      {{"--record-size", " 1600x1200"}, kSizeWanted + "' 1600x1200'"},
      {{"--record-size", "+1600x+1200"}, kSizeWanted + "'+1600x+1200'"},
      {{"--record-size", "1600x1200 "}, kSizeWanted + "'1600x1200 '"},
      {{"--record-size", "1600x1200x"}, kSizeWanted + "'1600x1200x'"},
      {{"--scaling", "blurry"}, "--scaling wants sharp, integer, nearest or crt, got 'blurry'"},
      {{"--keys", "held"}, "--keys wants latched or exact, got 'held'"},
      {{"--volume", "101"}, "--volume wants a whole number 0..100, got '101'"},
      {{"--loop", "--headless"}, "--loop is for live play, not for the virtual machine's outputs"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--headless", "--", "--stats"}, "unexpected argument '--stats'"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunCli(c.args, &out, &err), 64) << c.args[0];
    EXPECT_EQ(out, "") << c.args[0];
    EXPECT_EQ(err, "firechronicle: " + c.reason + "\nTry 'firechronicle --help' for more information.\n")
        << c.args[0];
  }
}

TEST(Options, ValuesJoinedOrSeparateAndOptionsInAnyOrder) {
  const std::vector<std::vector<std::string>> forms = {
      {"--data=d", "--scale=2", "--frames=f"},
      {"--data", "d", "--scale", "2", "--frames", "f"},
      {"--frames", "f", "--scale=2", "--data", "d"},
  };
  for (const auto& args : forms) {
    app::Options o = app::ParseOptions(args);
    EXPECT_EQ(o.data_dir, "d") << args[0];
    EXPECT_EQ(o.scale, 2) << args[0];
    EXPECT_EQ(o.frames_dir, "f") << args[0];
  }
  // A value may itself look like an option.
  EXPECT_EQ(app::ParseOptions({"--wav", "--stats"}).wav, "--stats");
  EXPECT_FALSE(app::ParseOptions({"--wav", "--stats"}).stats);
  // Parsing twice in one process starts afresh.
  EXPECT_TRUE(app::ParseOptions({"-h"}).help);
  EXPECT_FALSE(app::ParseOptions({"--stats"}).help);
}

TEST(Options, PressesAndVirtualChoice) {
  app::Options o = app::ParseOptions({"--press", "esc@2.5", "--press", "1@3+0.5", "--press", "other@0"});
  ASSERT_EQ(o.presses.size(), 3u);
  EXPECT_EQ(o.presses[0].code, 0x01);
  EXPECT_DOUBLE_EQ(o.presses[0].at, 2.5);
  EXPECT_DOUBLE_EQ(o.presses[0].hold, 0.1);
  EXPECT_EQ(o.presses[1].code, 0x02);
  EXPECT_DOUBLE_EQ(o.presses[1].hold, 0.5);
  EXPECT_EQ(o.presses[2].code, 0x39);
  EXPECT_TRUE(o.Virtual());
  EXPECT_FALSE(app::ParseOptions({"--data", "x", "--scale", "2"}).Virtual());
  // The live key port: Esc latched unless asked for the exact reading; never a reason
  // to leave the window.
  EXPECT_FALSE(app::ParseOptions({}).exact_keys);
  EXPECT_FALSE(app::ParseOptions({"--keys", "latched"}).exact_keys);
  EXPECT_TRUE(app::ParseOptions({"--keys=exact"}).exact_keys);
  EXPECT_FALSE(app::ParseOptions({"--keys", "exact"}).Virtual());
}

TEST(Options, HelpAndVersion) {
  std::string out;
  EXPECT_EQ(RunCli({"--help"}, &out), 0);
  EXPECT_NE(out.find("--frame-hashes FILE"), std::string::npos);
  EXPECT_EQ(RunCli({"--version"}, &out), 0);
  EXPECT_EQ(out.rfind("firechronicle " FC_VERSION "\n", 0), 0u) << out;
  for (const char* line : {"\nCopyright (C) ", "License GPL-3.0-or-later", "There is NO WARRANTY"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
  }
  // Help ends with where to report bugs and the home page.
  EXPECT_EQ(RunCli({"--help"}, &out), 0);
  const std::string tail = out.substr(out.rfind("\nReport bugs at: ") + 1);
  EXPECT_EQ(tail.find("firechronicle home page: <"), tail.find('\n') + 1) << tail;
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 2) << tail;
}

TEST(Outputs, UnwritablePathIsAnErrorBeforeTheDemoStarts) {
  std::string dir = testing_support::TempDir("cli_unwritable");
  testing_support::WriteS3m(dir);
  // Under a plain file nothing can be made, not even as root.
  const std::string bad = dir + "/cfire.s3m/x";
  for (const char* opt : {"--timeline", "--frame-hashes", "--wav", "--frames"}) {
    std::string out, err;
    int code = RunCli({"--data", dir, opt, bad}, &out, &err);
    EXPECT_EQ(code, 64) << opt;
    EXPECT_EQ(out, "") << opt;  // the title card never ran
    EXPECT_NE(err.find(bad), std::string::npos) << opt;
  }
}

TEST(OutputPaths, WindowsDeviceNamesAreKnownInEveryDisguise) {
  const struct {
    const char* path;
    bool device;
  } cases[] = {
      {"aux.wav", true},        {"com1.wav", true},   {"nul", true},          {"PRN", true},
      {"Con.tar.gz", true},     {"lpt9.mp4", true},   {"dir/aux.wav", true},  {"C:\\x\\NUL.txt", true},
      {"aux .wav", true},       {"C:com3", true},     {"nul:", true},         {"com0.wav", false},
      {"com10.wav", false},     {"lpt.wav", false},   {"auxx.wav", false},    {"xaux.wav", false},
      {"aux/x.wav", false},     {"console.txt", false}, {"", false},          {"nu.l", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsWindowsDeviceName(c.path), c.device) << c.path;
}

#ifdef _WIN32
// Opened for writing, a device name is the port itself: refused before anything opens.
TEST(OutputPaths, AWindowsDeviceNameIsRefusedWith64) {
  const std::string dir = testing_support::TempDir("outputs_devices");
  testing_support::WriteS3m(dir);
  const std::vector<std::vector<std::string>> cases = {
      {"--wav", dir + "/aux.wav"}, {"--frame-hashes", dir + "/COM1.txt"}, {"--timeline", "nul"},
      {"--record", dir + "/lpt2.mp4"}, {"--contact-sheet", "con.png"}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--data", dir, c[0], c[1]};
    std::ostringstream out, err;
    EXPECT_EQ(app::RunProgram(args, out, err), 64) << c[1];
    EXPECT_EQ(out.str(), "") << c[1];  // the title card never ran
    EXPECT_NE(err.str().find(c[1] + " is a device's name"), std::string::npos) << err.str();
  }
}
#endif

TEST(Outputs, HeadlessRunWritesTimelineHashesFramesAndSound) {
  std::string dir = testing_support::TempDir("cli_outputs");
  testing_support::WriteS3m(dir);
  app::Options o;
  o.data_dir = dir;
  o.timeline = dir + "/t.txt";
  o.frame_hashes = dir + "/h.txt";
  o.frames_dir = dir + "/frames";
  o.wav = dir + "/s.wav";
  std::ostringstream out, err;
  ASSERT_EQ(app::RunVirtual(o, testing_support::TwoSecondScenes(), out, err), 0) << err.str();

  std::vector<std::string> hashes = Lines(o.frame_hashes);
  ASSERT_EQ(hashes.size(), 141u);
  EXPECT_EQ(hashes[0].substr(0, 2), "1 ");
  EXPECT_EQ(hashes[0].size(), 2u + 16u);
  EXPECT_TRUE(std::filesystem::exists(dir + "/frames/frame_000141.png"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/frames/frame_000142.png"));

  // Music stopped at 140 · 630 samples: rows whose first sample was heard.
  std::vector<std::string> rows = Lines(o.timeline);
  const int64_t stop = 140 * 630;
  ASSERT_EQ(rows.size(), static_cast<size_t>((stop - 1) / 5292 + 1));
  EXPECT_EQ(rows[0], "0 0 0");
  EXPECT_EQ(rows[3], "15876 0 3");

  // The sound runs to the last frame: 141 · 630 samples of 4 bytes after the header.
  EXPECT_EQ(std::filesystem::file_size(o.wav), 44u + 141u * 630u * 4u);
}

// Three orders of 64 rows at speed 6, tempo 125: a row is 5292 samples, and the whole
// song is its repeating part (192 rows).
struct GiveUpCase {
  const char* name;
  void (*scene)(frame::Demo&);
  int code;
  size_t rows;  // row starts heard when the run ended
  std::vector<app::KeyPress> presses = {};
};

void NeverAtPosition7(frame::Demo& d) { d.WaitCue(frame::AtPosition(7)); }

const GiveUpCase kGiveUpCases[] = {
    // From row 0: a whole pass (rows 0..191), the first row again, and the next row's
    // first poll gives up.
    {"never, from the start", NeverAtPosition7, 4, 193},
    {"never, from row 40",
     [](frame::Demo& d) {
       d.WaitCue(frame::AtRow(40));
       d.WaitCue(frame::AtPosition(7));
     },
     4, 40 + 193},
    // Met late in the next pass, at (0, 39): the wait must not give up before. A poll
    // that sees a row start is at its first sample, so that row is not heard.
    {"late in the next pass",
     [](frame::Demo& d) {
       d.WaitCue(frame::AtPositionAfterRow(2, 10));
       d.WaitCue(frame::AtPositionAfterRow(0, 38));
       d.StopMusic();
     },
     0, 192 + 39},
    // A frame loop that names its condition gives up by the same rule as a cue wait; it
    // polls once a frame, so the row it gives up in has been heard.
    {"frame loop",
     [](frame::Demo& d) {
       while (d.PollMusic({frame::AtPosition(7)}).position != 7) d.WaitRetrace();
     },
     4, 193 + 1},
    // Its next phase is watched from the poll that names it: row 40, then a pass.
    {"frame loop, second phase",
     [](frame::Demo& d) {
       bool second = false;
       for (;;) {
         frame::PlayInfo i = second ? d.PollMusic({frame::AtPosition(7)}) : d.PollMusic({frame::AtRow(40)});
         if (i.row == 40) second = true;
         d.WaitRetrace();
       }
     },
     4, 40 + 193 + 1},
    // Frames the loop counts by itself name nothing and never give up: 150 s, six
    // passes and more.
    {"frame loop counting",
     [](frame::Demo& d) {
       for (int f = 0; f < 150 * 70; ++f) {
         d.PollMusic();
         d.WaitRetrace();
       }
       d.StopMusic();
     },
     0, 150 * 44100 / 5292},
    // A scripted key ahead may still end the wait: Esc at 299.9 s (in row 2499), many
    // passes on.
    {"Esc scripted ahead", NeverAtPosition7, 1, 2500, {{0x01, 299.9, 0.1}}},
    // Any other key: the pass counts from the row of its release, 100.1 s (row 834).
    {"key scripted ahead", NeverAtPosition7, 4, 834 + 193, {{0x39, 100.0, 0.1}}},
};

TEST(Outputs, RunThatCannotEndStopsWithExit4) {
  std::string dir = testing_support::TempDir("cli_endless");
  testing_support::WriteS3m(dir, testing_support::S3mSpec{3, 6, 125, {}});
  for (const GiveUpCase& c : kGiveUpCases) {
    std::vector<frame::Scene> scenes = {{"title", [](frame::Demo&) {}, true}, {c.name, c.scene}};
    app::Options o;
    o.data_dir = dir;
    o.timeline = dir + "/t.txt";
    std::filesystem::remove(o.timeline);
    o.presses = c.presses;
    std::ostringstream out, err;
    EXPECT_EQ(app::RunVirtual(o, scenes, out, err), c.code) << c.name;
    EXPECT_EQ(err.str().find("never reached") != std::string::npos, c.code == 4) << c.name;
    // A run that gave up leaves no timeline: the rows heard are the machine's.
    EXPECT_EQ(std::filesystem::exists(o.timeline), c.code != 4) << c.name;
    std::ostringstream console;
    platform::VirtualMachine vm(console);
    for (const app::KeyPress& p : c.presses) {
      const int64_t t = std::llround(p.at * platform::kSampleRate);
      vm.AddKeyPress(p.code, t, std::llround((p.at + p.hold) * platform::kSampleRate) - t);
    }
    frame::DemoConfig config;
    config.data_dir = dir;
    try {
      frame::RunDemo(vm, config, scenes);
    } catch (const platform::MachineExit&) {
    }
    EXPECT_EQ(vm.PlayedRows().size(), c.rows) << c.name;
  }
}

TEST(Outputs, SignalEndsTheRunCleanlyWithItsCode) {
  std::string dir = testing_support::TempDir("cli_signal");
  testing_support::WriteS3m(dir);
  platform::InstallInterruptHandlers();
  // SIGHUP: the terminal closed, the same clean end as SIGTERM.
  const struct { int sig, code; } cases[] = {{SIGINT, 130}, {SIGTERM, 143},
#ifdef SIGHUP  // not on Windows, where closing the console stands for it
                                             {SIGHUP, 129}
#endif
  };
  for (const auto& c : cases) {
    static int sig;
    sig = c.sig;
    std::vector<frame::Scene> scenes = {
        {"title", [](frame::Demo&) {}, true},
        {"interrupted", [](frame::Demo& d) {
           d.WaitCue(frame::AtRow(3));
           std::raise(sig);
           d.WaitCue(frame::AtRow(5));
           ADD_FAILURE() << "ran on after the signal";
         }},
    };
    app::Options o;
    o.data_dir = dir;
    o.wav = dir + "/s.wav";
    { std::ofstream(o.wav) << "an older sound"; }
    std::ostringstream out, err;
    EXPECT_EQ(app::RunVirtual(o, scenes, out, err), c.code);
    platform::ResetInterrupt();
    // An interrupted run keeps nothing and leaves the older file as it was.
    EXPECT_EQ(Lines(o.wav), std::vector<std::string>{"an older sound"});
    EXPECT_FALSE(std::filesystem::exists(o.wav + ".part"));
  }
}
