// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder over the child-process seam (posix/ and windows/child_process.cpp): the
// child gets every byte of both streams, a finished file replaces an older one, and a
// child that fails, stops reading or is abandoned leaves no file.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "output/capture.h"
#include "output/recorder.h"
#include "platform/interrupt.h"

namespace {

namespace fs = std::filesystem;
using output::OutputError;
using output::VideoRecorder;

void SetMode(const char* mode) {
#ifdef _WIN32
  _putenv_s("STAND_IN_MODE", mode);
#else
  setenv("STAND_IN_MODE", mode, 1);
#endif
}

// Declare it before any recorder: locals are destroyed in reverse order, so the recorder ends
// before its directory is removed.
struct Scratch {
  fs::path dir;
  explicit Scratch(const std::string& name) : dir(fs::temp_directory_path() / ("fc_recorder_" + name)) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() {
    // The error_code overload does not throw on a failed removal; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    fs::remove_all(dir, ec);
    // The environment is process-wide, so a mode left set would reach the next test's child.
    SetMode("");
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
};

// A missing file reads as an empty string, so the comparisons below fail on it.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Fnv {
  uint64_t bytes = 0, hash = 0xcbf29ce484222325ull;
  void Add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
    bytes += n;
  }
  std::string Line() const {
    char s[64];
    std::snprintf(s, sizeof s, "%llu %016llx\n", static_cast<unsigned long long>(bytes),
                  static_cast<unsigned long long>(hash));
    return s;
  }
};

constexpr int kFrames = 40;

// Feeds the frames and their sound; gives what the child should have counted.
std::string Feed(VideoRecorder& r, int frames) {
  platform::DisplayMemory screen{};
  platform::DacRegisters dac{};
  // Stereo: OnAudio is told 630 samples, the vector holds 1260 values, and the hash covers 2520
  // bytes a frame.
  std::vector<int16_t> sound(2 * 630);
  Fnv video, audio;
  for (int k = 0; k < frames; ++k) {
    for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i * 7 + k);
    for (size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<uint8_t>((i + k) & 63);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<int16_t>(i * 31 - k * 1000);
    r.OnFrame(k + 1, screen, dac);
    r.OnAudio(sound.data(), 630);
    for (int p = 0; p < platform::kScreenBytes; ++p) {
      // The child gets RGB, not palette indices: with k = 1, pixel 10 holds 71, so its red is
      // dac[213] = (213 + 1) & 63 = 22 before Expand6.
      const uint8_t rgb[3] = {platform::Expand6(dac[3 * screen[p]]), platform::Expand6(dac[3 * screen[p] + 1]),
                              platform::Expand6(dac[3 * screen[p] + 2])};
      video.Add(rgb, 3);
    }
    audio.Add(reinterpret_cast<const uint8_t*>(sound.data()), sound.size() * 2);
  }
  return video.Line() + audio.Line();
}

TEST(Recorder, TheChildGetsEveryByteAndTheFileReplacesAnOlderOne) {
  Scratch s("whole");
  const std::string target = s.Path("demo.mkv");
  std::ofstream(target) << "an older recording";
  VideoRecorder r(target, {}, STAND_IN);
  const std::string expected = Feed(r, kFrames);
  r.Finish();
  EXPECT_EQ(Slurp(target), expected);
  EXPECT_FALSE(fs::exists(target + ".part"));
}

TEST(Recorder, AChildThatFailsLeavesNoFileAndTheOlderOneAsItWas) {
  const struct {
    const char* mode;
    std::string message;  // in the error
  } cases[] = {
      {"fail", ": stand-in: told to fail"},  // its last line of standard error
      {"quit", "recording "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Scratch s(std::string("fail_") + c.mode);
    const std::string target = s.Path("demo.mp4");
    std::ofstream(target) << "an older recording";
    SetMode(c.mode);
    try {
      // The error may surface in the constructor, while feeding or in Finish, so all three are
      // inside the try.
      VideoRecorder r(target, {}, STAND_IN);
      Feed(r, kFrames);
      r.Finish();
      // Unlike FAIL, this does not return, so the file checks and the next mode still run.
      ADD_FAILURE() << "no error";
    } catch (const OutputError& e) {
      EXPECT_NE(e.what.find(c.message), std::string::npos) << e.what;
    }
    EXPECT_EQ(Slurp(target), "an older recording");
    EXPECT_FALSE(fs::exists(target + ".part"));
  }
}

TEST(Recorder, AnAbandonedRecordingLeavesNoFile) {
  Scratch s("abandon");
  const std::string target = s.Path("demo.mkv");
  {
    VideoRecorder r(target, {}, STAND_IN);
    Feed(r, 3);
    r.Abandon();
    // Checked while r is still alive, so Abandon itself has to remove the partial file, not the
    // destructor.
    EXPECT_FALSE(fs::exists(target + ".part"));
  }
  {
    VideoRecorder r(target, {}, STAND_IN);  // dropped without Finish
    Feed(r, 3);
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(target + ".part"));
}

TEST(Recorder, AChildThatEndsWellButWroteNothingIsAFailure) {
  Scratch s("empty");
  const std::string target = s.Path("demo.mkv");
  SetMode("empty");
  VideoRecorder r(target, {}, STAND_IN);
  Feed(r, 3);
  try {
    r.Finish();
    ADD_FAILURE() << "no error";
  } catch (const OutputError& e) {
    EXPECT_NE(e.what.find("without writing the file"), std::string::npos) << e.what;
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(target + ".part"));
}

// The name as ffmpeg's own syntax would read it: it still gets the file beside it.
TEST(Recorder, NamesThatLookLikeProtocolsOrOptionsAreFiles) {
  Scratch s("names");
  const fs::path was = fs::current_path();
  fs::current_path(s.dir);
#ifdef _WIN32
  const char* const names[] = {"-dash.mkv"};  // no colon in a Windows name
#else
  const char* const names[] = {"file:x.mkv", "-dash.mkv", "pipe:1.mkv"};
#endif
  for (const char* name : names) {
    SCOPED_TRACE(name);
    {
      VideoRecorder r(name, {}, STAND_IN);
      const std::string expected = Feed(r, 2);
      r.Finish();
      EXPECT_EQ(Slurp(name), expected);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 1);
    fs::remove(name);
  }
  fs::current_path(was);
}

// A child that hangs after taking everything (a hung network disk): a signal still
// ends the wait at once, and nothing is left.
TEST(Recorder, ASignalEndsTheWaitForAChildThatHangs) {
  Scratch s("hang");
  const std::string target = s.Path("demo.mkv");
  platform::InstallInterruptHandlers();
  SetMode("hang");
  VideoRecorder r(target, {}, STAND_IN);
  Feed(r, 3);
  std::thread later([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::raise(SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  int code = 0;
  try {
    r.Finish();
  } catch (const platform::MachineExit& e) {
    code = e.code;
  }
  later.join();
  platform::ResetInterrupt();
  EXPECT_EQ(code, 143);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.5);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(target + ".part"));
}

// The watchdog judges the child by its work: a line on standard error and seconds of
// taking nothing are a stop only when it uses no CPU meanwhile.
TEST(Recorder, AChildBusyWithoutReadingIsWaitedForAndOneAsleepIsStopped) {
  const struct {
    const char* mode;
    bool finishes;
  } cases[] = {{"busy", true}, {"stuck", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Scratch s(std::string("watch_") + c.mode);
    const std::string target = s.Path("demo.mkv");
    SetMode(c.mode);
    std::string what, expected;
    try {
      VideoRecorder r(target, {}, STAND_IN);
      expected = Feed(r, kFrames);  // more than the pipes hold
      r.Finish();
    } catch (const OutputError& e) {
      what = e.what;
    }
    if (c.finishes) {
      EXPECT_EQ(what, "");
      EXPECT_EQ(Slurp(target), expected);
    } else {
      EXPECT_NE(what.find("ffmpeg stopped taking frames"), std::string::npos) << what;
      EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_FALSE(fs::exists(target + ".part"));
  }
}

TEST(Recorder, AMissingProgramIsNamed) {
  Scratch s("missing");
  try {
    VideoRecorder r(s.Path("demo.mkv"), {}, "no-such-encoder-here");
    ADD_FAILURE() << "no error";
  } catch (const OutputError& e) {
    EXPECT_NE(e.what.find("'no-such-encoder-here' program, which is not on the PATH"), std::string::npos)
        << e.what;
    // And where it can go.
    EXPECT_NE(e.what.find(", or name it with --ffmpeg PATH"), std::string::npos) << e.what;
#ifdef _WIN32
    EXPECT_NE(e.what.find(std::string("nor beside ") + FC_TEST_PROGRAM + " in "), std::string::npos) << e.what;
    EXPECT_NE(e.what.find(": put no-such-encoder-here.exe there or in a folder on the PATH"), std::string::npos)
        << e.what;
#endif
  }
  EXPECT_FALSE(fs::exists(s.Path("demo.mkv.part")));
}

// --ffmpeg: the program named is the one that runs, and one that is not there is named.
TEST(Recorder, TheProgramNamedWithFfmpegRunsInsteadOfTheDefault) {
  Scratch s("named");
  output::RecordSettings settings;
  settings.ffmpeg = STAND_IN;
  {
    VideoRecorder r(s.Path("demo.mkv"), settings, "no-such-encoder-here");
    const std::string expected = Feed(r, 3);
    r.Finish();
    EXPECT_EQ(Slurp(s.Path("demo.mkv")), expected);
  }
  settings.ffmpeg = s.Path("no-such-ffmpeg");
  try {
    VideoRecorder r(s.Path("other.mkv"), settings, STAND_IN);
    ADD_FAILURE() << "no error";
  } catch (const OutputError& e) {
    EXPECT_EQ(e.what, "--ffmpeg: there is no program '" + settings.ffmpeg + "'");
  }
  EXPECT_FALSE(fs::exists(s.Path("other.mkv.part")));
}

#ifdef _WIN32
// A user puts ffmpeg.exe beside the program: found there by its name alone, before
// the PATH (which here does not hold the stand-in's folder).
TEST(Recorder, OnWindowsAProgramBesideThisOneIsFoundByItsName) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(n, 0u);
  const fs::path stand_in(STAND_IN);
  if (!fs::exists(fs::path(self).parent_path() / stand_in.filename())) GTEST_SKIP() << "the stand-in is elsewhere";
  Scratch s("beside");
  VideoRecorder r(s.Path("demo.mkv"), {}, stand_in.stem().string());
  const std::string expected = Feed(r, 3);
  r.Finish();
  EXPECT_EQ(Slurp(s.Path("demo.mkv")), expected);
}
#endif

}  // namespace
