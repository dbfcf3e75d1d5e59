// SPDX-License-Identifier: GPL-3.0-or-later
// The video recorder: what ffmpeg gets and writes, and that a recording that does not
// end cleanly leaves nothing under the requested name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/options.h"
#include "app/run.h"
#include "helpers/s3m_fixture.h"
#include "platform/interrupt.h"
#include "output/recorder.h"
#include "scenes/scenes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;

// Standard output of a command (test tooling only; the recorder itself uses no shell).
std::string Capture(const std::string& command) {
  std::string text;
  FILE* p = popen(command.c_str(), "r");
  // A command that cannot be started gives an empty string, which the callers' comparisons then
  // report as a mismatch.
  if (!p) return text;
  char buf[65536];
  // Appends by count, not as a C string, because raw video and PCM contain zero bytes.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  pclose(p);
  return text;
}

// Asks ffprobe about one stream and returns plain `key=value` lines, without section headers.
// `-count_packets` is what fills in nb_read_packets. The file name goes to the shell in single
// quotes, so it must not contain one.
std::string Probe(const std::string& file, const std::string& stream, const std::string& entries) {
  std::string s = Capture("ffprobe -v error -select_streams " + stream + " -count_packets -show_entries " +
                          entries + " -of default=nw=1 '" + file + "'");
  return s;
}

// A palette where every colour differs, and a picture that uses all of them and moves.
void DrawPattern(frame::Demo& d, int i) {
  // The sum wraps to 8 bits, and `i` shifts it by one per frame, so consecutive frames differ. At
  // x = 10, y = 8, i = 1 it is 87 ^ 2 = 85.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) d.Screen[y * 320 + x] = static_cast<uint8_t>((x * 3 + y * 7 + i) ^ (y >> 2));
  }
}

// The pattern scene waits 50 times in its loop and once after the music stops. Tests that use
// these scenes count on exactly 51 frames, so a change to the waits here changes their expected
// numbers.
std::vector<frame::Scene> PatternScenes() {
  return {
      {"title", [](frame::Demo&) {}, true},
      {"pattern", [](frame::Demo& d) {
         // Red and green repeat every 64 entries, so blue, taken from the top six bits of `c`,
         // tells them apart. Entries 1 and 65 share red 1 and green 5, but have blue 21 and 5.
         for (int c = 0; c < 256; ++c) {
           d.SetDacEntry(static_cast<uint8_t>(c), static_cast<uint8_t>(c & 63),
                         static_cast<uint8_t>((c * 5) & 63), static_cast<uint8_t>((c >> 2) ^ 21));
         }
         for (int i = 0; i < 50; ++i) {
           DrawPattern(d, i);
           d.WaitRetrace();
           // Polls in between, so the frames are not all one wait apart.
           if (i % 7 == 3) d.PollMusic();
         }
         d.StopMusic();
         // Makes frame 51, taken with the music already stopped.
         d.WaitRetrace();
       }},
  };
}

// One run writes the video, the PNG frames and the WAV, so the losslessly coded video can be
// compared with the other two sample by sample and pixel by pixel.
TEST(Record, MkvHoldsTheFramesScaled5x6At70FpsWithTheSoundLosslessly) {
  std::string dir = testing_support::TempDir("record_mkv");
  testing_support::WriteS3m(dir);
  app::Options o;
  o.data_dir = dir;
  o.record = dir + "/run.mkv";
  o.frames_dir = dir + "/frames";
  o.wav = dir + "/run.wav";
  std::ostringstream out, err;
  ASSERT_EQ(app::RunVirtual(o, PatternScenes(), out, err), 0) << err.str();
  ASSERT_TRUE(fs::exists(o.record));
  EXPECT_FALSE(fs::exists(o.record + ".part"));
  const size_t frames = 51;
  ASSERT_TRUE(fs::exists(dir + "/frames/frame_000051.png"));

  EXPECT_EQ(Probe(o.record, "v:0", "stream=codec_name,width,height,r_frame_rate,nb_read_packets"),
            "codec_name=ffv1\nwidth=1600\nheight=1200\nr_frame_rate=70/1\nnb_read_packets=" +
                std::to_string(frames) + "\n");
  EXPECT_EQ(Probe(o.record, "a:0", "stream=codec_name,sample_rate,channels"),
            "codec_name=flac\nsample_rate=44100\nchannels=2\n");

  // The sound decodes to the WAV's samples exactly, and is as long as the frames
  // within one frame.
  std::string pcm = Capture("ffmpeg -v error -i '" + o.record + "' -map 0:a -f s16le -");
  std::vector<uint8_t> wav = ReadFile(o.wav);
  // 44 bytes is the WAV header; more than that means there is sound to compare.
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(pcm.size(), wav.size() - 44);
  // The size is tested again because EXPECT_EQ does not stop the test, and std::equal would read
  // past the end of a shorter WAV.
  EXPECT_TRUE(pcm.size() == wav.size() - 44 &&
              std::equal(pcm.begin(), pcm.end(), wav.begin() + 44, [](char a, uint8_t b) {
                // Where char is signed, bytes from 128 up would be negative and never equal the
                // unsigned ones without this cast.
                return static_cast<uint8_t>(a) == b;
              }));
  // A stereo 16-bit sample pair is 4 bytes, and 44100 / 70 = 630 pairs last one frame. 51 frames
  // are thus 128520 bytes.
  const double sound_frames = static_cast<double>(pcm.size()) / 4 / 630;
  EXPECT_LT(std::abs(sound_frames - static_cast<double>(frames)), 1.0);

  // Frame k is shown from k/70 s on, beside the sound it was taken at.
  std::string first = Probe(o.record, "v:0", "frame=pts_time");
  // The first frame is k = 1, at 1/70 = 0.0143 s, which Matroska's millisecond timestamps hold as
  // 0.014.
  EXPECT_EQ(first.substr(0, first.find('\n')), "pts_time=0.014000");

  // The first decoded frame, scaled back down, is the first PNG: every 5x6 block is
  // one pixel of it.
  std::string big = Capture("ffmpeg -v error -i '" + o.record +
                            "' -map 0:v -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  std::string small = Capture("ffmpeg -v error -i '" + dir +
                              "/frames/frame_000001.png' -f rawvideo -pix_fmt rgb24 -");
  // These sizes must hold before the loop, which indexes both buffers by position.
  ASSERT_EQ(big.size(), 1600u * 1200 * 3);
  ASSERT_EQ(small.size(), 320u * 200 * 3);
  size_t wrong = 0;
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      // Integer division maps each output pixel to its source: (1599, 1199) goes to (319, 199).
      size_t b = 3 * (static_cast<size_t>(y) * 1600 + x), s = 3 * (static_cast<size_t>(y / 6) * 320 + x / 5);
      // Mismatches are counted and checked once, since a failure per pixel could mean 1.92 million
      // messages.
      wrong += big.compare(b, 3, small, s, 3) != 0;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// The title card's dots leave the console's line open; the recorder's lines start on
// a line of their own, and the run's end adds no empty line.
TEST(Record, ConsoleLineEndsBeforeTheRecordersLines) {
  std::string dir = testing_support::TempDir("record_console");
  testing_support::WriteS3m(dir);
  app::Options o;
  o.data_dir = dir;
  o.record = dir + "/run.mkv";
  std::vector<frame::Scene> scenes = PatternScenes();
  scenes[0].run = [](frame::Demo& d) { d.ConsoleWrite("Title..."); };
  std::ostringstream log;  // the console and the messages in one log, as 2>&1 gives
  ASSERT_EQ(app::RunVirtual(o, scenes, log, log), 0) << log.str();
  std::string text = log.str();
  EXPECT_EQ(text.rfind("Title...\nrecording " + o.record + ": ", 0), 0u) << text;
  EXPECT_EQ(text.find("\n\n"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n') << text;
}

// This encoding loses detail, so the test checks codecs, size and packet count and leaves the
// pixels alone.
TEST(Record, Mp4IsH264AndAacAtTheSameSize) {
  std::string dir = testing_support::TempDir("record_mp4");
  testing_support::WriteS3m(dir);
  app::Options o;
  o.data_dir = dir;
  o.record = dir + "/run.mp4";
  std::ostringstream out, err;
  ASSERT_EQ(app::RunVirtual(o, PatternScenes(), out, err), 0) << err.str();
  EXPECT_EQ(Probe(o.record, "v:0", "stream=codec_name,width,height,pix_fmt,nb_read_packets"),
            "codec_name=h264\nwidth=1600\nheight=1200\npix_fmt=yuv420p\nnb_read_packets=51\n");
  EXPECT_EQ(Probe(o.record, "a:0", "stream=codec_name"), "codec_name=aac\n");
  // Standard error is no terminal here: one progress line at the start, one at the end,
  // nothing redrawn in place.
  std::istringstream lines(err.str());
  std::vector<std::string> l;
  for (std::string line; std::getline(lines, line);) l.push_back(line);
  // Must stop the test on failure, because the lines are indexed below.
  ASSERT_EQ(l.size(), 2u) << err.str();
  // rfind with position 0 can match only at the start, so this is a "starts with" test.
  EXPECT_EQ(l[0].rfind("recording " + o.record + ": ", 0), 0u) << l[0];
  EXPECT_EQ(l[1].rfind("recording " + o.record + ": ", 0), 0u) << l[1];
  EXPECT_NE(l[1].find(", done"), std::string::npos) << l[1];
  EXPECT_EQ(err.str().find('\r'), std::string::npos);
}

TEST(Record, NamesWithoutAVideoExtensionAreRefused) {
  const struct {
    const char* name;
    bool ok;
    output::VideoFormat format;
  } cases[] = {{"a.mp4", true, output::VideoFormat::Mp4},  {"dir/B.MKV", true, output::VideoFormat::Mkv},
               {"a.Mp4", true, output::VideoFormat::Mp4},  {"a.avi", false, {}},
               {"mp4", false, {}},                           {"a.mkv.txt", false, {}}};
  for (const auto& c : cases) {
    output::VideoFormat f{};
    EXPECT_EQ(output::VideoFormatOf(c.name, &f), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(f, c.format) << c.name;
    }
    if (c.ok) {
      EXPECT_EQ(app::ParseOptions({"--record", c.name}).record, c.name);
    } else {
      std::ostringstream out, err;
      EXPECT_EQ(app::RunProgram({"--record", c.name}, out, err), 64) << c.name;
      EXPECT_NE(err.str().find(".mp4 or .mkv"), std::string::npos) << c.name;
    }
  }
}

TEST(Record, MissingFfmpegIsAnErrorBeforeTheDemoStarts) {
  std::string dir = testing_support::TempDir("record_no_ffmpeg");
  testing_support::WriteS3m(dir);
  // Copied into a string at once, because the pointer from getenv may not survive the setenv
  // below.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The temporary directory holds no ffmpeg, so a search along PATH cannot find one.
  setenv("PATH", dir.c_str(), 1);
  app::Options o;
  o.data_dir = dir;
  o.record = dir + "/run.mkv";
  std::ostringstream out, err;
  // The title scene prints `ran`, so the empty output checked below shows that no scene was
  // started.
  std::vector<frame::Scene> scenes = {{"title", [](frame::Demo& d) { d.ConsoleWrite("ran"); }, true}};
  int code = app::RunVirtual(o, scenes, out, err);
  // PATH belongs to the whole process, and later tests need to find ffmpeg again.
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(code, 64);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("ffmpeg"), std::string::npos) << err.str();
  EXPECT_FALSE(fs::exists(o.record));
  EXPECT_FALSE(fs::exists(o.record + ".part"));
}

TEST(Record, FailedOrAbandonedRecordingsLeaveNoFile) {
  std::string dir = testing_support::TempDir("record_failed");
  platform::DisplayMemory screen{};
  platform::DacRegisters dac{};
  const int16_t sound[2 * 630] = {};
  // An encoder that exits at once with an error; one that is stopped half-way.
  {
    output::VideoRecorder r(dir + "/false.mkv", {}, "false");
    EXPECT_THROW(
        {
          for (int k = 1; k <= 200; ++k) {
            r.OnAudio(sound, 630);
            r.OnFrame(k, screen, dac);
          }
          r.Finish();
        },
        output::OutputError);
  }
  EXPECT_FALSE(fs::exists(dir + "/false.mkv"));
  EXPECT_FALSE(fs::exists(dir + "/false.mkv.part"));
  {
    output::VideoRecorder r(dir + "/half.mp4");
    for (int k = 1; k <= 20; ++k) {
      r.OnAudio(sound, 630);
      r.OnFrame(k, screen, dac);
    }
    EXPECT_TRUE(fs::exists(r.TemporaryPath()));
    r.Abandon();
  }
  {
    output::VideoRecorder r(dir + "/dropped.mkv");
    r.OnAudio(sound, 630);
    r.OnFrame(1, screen, dac);
  }  // never finished
  EXPECT_EQ(fs::directory_iterator(dir) == fs::directory_iterator(), true);
}

TEST(Record, InterruptedRunLeavesNoFile) {
  std::string dir = testing_support::TempDir("record_interrupted");
  testing_support::WriteS3m(dir);
  // Must come before the raise: SIGINT's default action would end the test process itself.
  platform::InstallInterruptHandlers();
  std::vector<frame::Scene> scenes = {
      {"title", [](frame::Demo&) {}, true},
      {"interrupted", [](frame::Demo& d) {
         for (int i = 0; i < 100; ++i) {
           d.Screen[i] = 1;
           d.WaitRetrace();
         }
         std::raise(SIGINT);
         // Has no exit of its own. The scene ends only if a wait notices the interrupt and leaves
         // it; if that broke, this test would hang.
         for (;;) d.WaitRetrace();
       }},
  };
  for (const char* name : {"/run.mp4", "/run.mkv"}) {
    app::Options o;
    o.data_dir = dir;
    o.record = dir + name;
    std::ostringstream out, err;
    // 130 is 128 plus SIGINT's number, 2, the usual shell code for a program stopped by Ctrl+C.
    EXPECT_EQ(app::RunVirtual(o, scenes, out, err), 130);
    // The interrupt outlasts the run, so it is cleared before the next file name is tried.
    platform::ResetInterrupt();
    EXPECT_FALSE(fs::exists(o.record)) << name;
    EXPECT_FALSE(fs::exists(o.record + ".part")) << name;
  }
}

// Esc before the scene the run starts at: the demo ends as it does (1), but a video of
// no frame is no recording.
TEST(Record, ARecordingThatWouldHoldNoFrameIsNotLeft) {
  std::string dir = testing_support::TempDir("record_no_frame");
  testing_support::WriteS3m(dir);
  std::vector<frame::Scene> scenes = {{"title", [](frame::Demo&) {}, true},
                                      {"waits", [](frame::Demo& d) { d.WaitCue(frame::AtPosition(5)); }},
                                      {"later", [](frame::Demo& d) { d.StopMusic(); }}};
  app::Options o = app::ParseOptions(
      {"--data", dir, "--scene", "2", "--press", "esc@1", "--record", dir + "/x.mp4", "--record-size", "320x240"});
  std::ostringstream out, err;
  EXPECT_EQ(app::RunVirtual(o, scenes, out, err), 1) << err.str();
  EXPECT_FALSE(fs::exists(o.record));
  EXPECT_FALSE(fs::exists(o.record + ".part"));
}

// The program itself, stopped by Ctrl+C from outside while ffmpeg is busy.
TEST(Record, ProgramStoppedByASignalLeavesNoFile) {
  std::string data = FC_DATA_DIR;
  if (!fs::exists(data + "/cfire.s3m") || !fs::exists(data + "/kirja.dpf")) {
    GTEST_SKIP() << "the shipped data is not in " << data;
  }
  std::string dir = testing_support::TempDir("record_signal");
  std::string target = dir + "/demo.mkv";
  pid_t pid = fork();
  if (pid == 0) {
    // The child's output goes to /dev/null, to keep its messages out of the test log.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(FC_BINARY, FC_BINARY, "--data", data.c_str(), "--record", target.c_str(), nullptr);
    // Reached only when execl fails. _exit skips the exit handlers and buffers that the child
    // inherited from the test process.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Wait until ffmpeg has written part of the file, then interrupt.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Existence is tested first because file_size throws for a missing file. Past 100000 bytes
  // ffmpeg is in the middle of its work; the deadline keeps a recording that never starts from
  // blocking the tests.
  while (!(fs::exists(target + ".part") && fs::file_size(target + ".part") > 100000) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(target + ".part"));
  kill(pid, SIGINT);
  int status = 0;
  // The files are checked only after the program has ended, when its cleanup is over.
  waitpid(pid, &status, 0);
  // The program must catch the signal and exit by itself; WEXITSTATUS has a meaning only in that
  // case.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(target + ".part"));
}

}  // namespace

namespace {

// Ten bars, each one bit of the frame's number: white for 1, black for 0.
constexpr int kBars = 10;

// `count` is static so that the lambda can read it without a capture after this function has
// returned. A second call changes the number for scenes handed out earlier too, so use one set at
// a time.
std::vector<frame::Scene> NumberedScenes(int frames) {
  static int count;
  count = frames;
  return {
      {"title", [](frame::Demo&) {}},
      {"numbers", [](frame::Demo& d) {
         d.SetDacEntry(1, 63, 63, 63);
         for (int k = 1; k <= count; ++k) {
           for (int y = 0; y < 200; ++y) {
             // Bar x / 32 shows that bit of k, lowest bit at the left: frame 5 (binary 101) lights
             // bars 0 and 2. Ten bars can tell frames up to 1023 apart.
             for (int x = 0; x < 320; ++x) d.Screen[y * 320 + x] = (k >> (x / 32)) & 1;
           }
           d.WaitRetrace();  // frame k
         }
         d.StopMusic();
       }},
  };
}

// The numbers the frames of a video show, read from the bars of each frame scaled down.
std::vector<int> ShownNumbers(const std::string& file) {
  // Passthrough stops ffmpeg from adding or dropping frames to even out the rate, which would
  // spoil the count. Grey at 320x240 makes each frame 76800 bytes.
  std::string raw = Capture("ffmpeg -v error -i '" + file + "' -map 0:v -fps_mode passthrough -vf scale=320:240 -f rawvideo -pix_fmt gray -");
  std::vector<int> numbers;
  for (size_t f = 0; f + 320 * 240 <= raw.size(); f += 320 * 240) {
    int n = 0;
    // Samples the middle row at the centre of each bar, away from edges that scaling and lossy
    // coding blur, and takes anything above 128 as a 1.
    for (int b = 0; b < kBars; ++b) n |= (static_cast<uint8_t>(raw[f + 120 * 320 + 32 * b + 16]) > 128) << b;
    numbers.push_back(n);
  }
  return numbers;
}

}  // namespace

// For an upload: 60 fps, each frame the demo frame on screen at its instant. The
// mapping over 5 s at a small size, and 4K itself in a short run.
TEST(Record, At60FpsFrameNShowsDemoFrameNTimes70Over60) {
  struct Case {
    const char* size;
    int width, height, demo_frames;
  };
  for (const Case& c : {Case{"320x240", 320, 240, 5 * 70}, Case{"2880x2160", 2880, 2160, 35}}) {
    SCOPED_TRACE(c.size);
    std::string dir = testing_support::TempDir(std::string("record_60_") + c.size);
    testing_support::WriteS3m(dir);
    app::Options o = app::ParseOptions({"--data", dir, "--record", dir + "/run.mp4", "--record-size", c.size,
                                        "--record-fps", "60", "--wav", dir + "/run.wav"});
    std::ostringstream out, err;
    ASSERT_EQ(app::RunVirtual(o, NumberedScenes(c.demo_frames), out, err), 0) << err.str();
    const int n = c.demo_frames * 60 / 70;  // output frames up to the last demo frame
    EXPECT_EQ(Probe(o.record, "v:0", "stream=codec_name,width,height,r_frame_rate,nb_read_packets"),
              "codec_name=h264\nwidth=" + std::to_string(c.width) + "\nheight=" + std::to_string(c.height) +
                  "\nr_frame_rate=60/1\nnb_read_packets=" + std::to_string(n) + "\n");
    // Frame n is shown from n/60 s (the mp4 muxer moves it by well under a millisecond).
    std::string first = Probe(o.record, "v:0", "frame=pts_time");
    EXPECT_NEAR(std::stod(first.substr(first.find('=') + 1)), 1.0 / 60, 0.001) << first.substr(0, 40);
    std::vector<int> shown = ShownNumbers(o.record);
    ASSERT_EQ(shown.size(), static_cast<size_t>(n));
    int wrong = 0;
    for (int k = 1; k <= n; ++k) {
      if (shown[k - 1] != k * 70 / 60 && ++wrong <= 5) ADD_FAILURE() << "frame " << k << " shows " << shown[k - 1];
    }
    EXPECT_EQ(wrong, 0);
    // The sound is unchanged: all of it.
    EXPECT_EQ(fs::file_size(o.wav), 44u + static_cast<uintmax_t>(c.demo_frames) * 630u * 4u);
    std::string seconds = Probe(o.record, "a:0", "stream=duration");
    EXPECT_NEAR(std::stod(seconds.substr(seconds.find('=') + 1)), c.demo_frames / 70.0, 0.05);
  }
}

// On the block landscape's flight, where frame after frame differs: frame n of the 60 fps
// video is frame floor(70n/60) of the 70 fps one, pixel for pixel (both lossless).
TEST(Record, At60FpsTheFlightShowsTheDemoFrameOnScreenAtEachInstant) {
  const std::string data = FC_DATA_DIR;
  if (!fs::exists(data + "/cfire.s3m") || !fs::exists(data + "/kirja.dpf")) {
    GTEST_SKIP() << "the shipped data is not in " << data;
  }
  const std::string dir = testing_support::TempDir("record_flight");
  std::vector<std::vector<std::string>> frames;  // per rate, each frame's bytes
  for (const char* fps : {"70", "60"}) {
    app::Options o = app::ParseOptions({"--data", data, "--scene", "block-landscape", "--press", "esc@40+60",
                                        "--record", dir + "/f" + fps + ".mkv", "--record-size", "320x240",
                                        "--record-fps", fps});
    std::ostringstream out, err;
    ASSERT_EQ(app::RunVirtual(o, scenes::DemoScenes(), out, err), 1) << err.str();
    const std::string raw = Capture("ffmpeg -v error -i '" + o.record +
                                    "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
    frames.emplace_back();
    for (size_t f = 0; f + 320 * 240 * 3 <= raw.size(); f += 320 * 240 * 3) frames.back().push_back(raw.substr(f, 320 * 240 * 3));
  }
  const auto& at70 = frames[0];
  const auto& at60 = frames[1];
  ASSERT_GT(at70.size(), 200u);
  // Every output frame whose instant the demo reached, and no more.
  ASSERT_EQ(at60.size(), (60 * (at70.size() + 1) - 1) / 70);
  int wrong = 0;
  for (size_t n = 1; n <= at60.size(); ++n) {
    if (at60[n - 1] != at70[n * 70 / 60 - 1] && ++wrong <= 5) ADD_FAILURE() << "frame " << n;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Record, SizesFpsLooksAndPresetsAreCheckedAndNeedARecording) {
  const std::vector<std::vector<std::string>> bad = {
      {"--record", "a.mp4", "--record-size", "1600x1000"}, {"--record", "a.mp4", "--record-size", "1601x1200"},
      {"--record", "a.mp4", "--record-size", "160x120"},   {"--record", "a.mp4", "--record-size", "16000x12000"},
      {"--record", "a.mp4", "--record-size", "1600x1200x"}, {"--record", "a.mp4", "--record-fps", "50"},
      {"--record", "a.mp4", "--record-look", "tv"},       {"--record", "a.mp4", "--record-preset", "best"},
      {"--record-size", "2880x2160"},                      {"--record-fps", "60", "--headless"},
      {"--ffmpeg", "/opt/ffmpeg/bin/ffmpeg", "--headless"},
  };
  for (const auto& args : bad) {
    EXPECT_THROW(app::ParseOptions(args), app::UsageError) << args[args.size() - 1];
  }
  app::Options o = app::ParseOptions({"--record", "a.mkv", "--record-size", "1024x768", "--record-look", "crt",
                                      "--record-preset", "lossless", "--record-fps", "60"});
  EXPECT_EQ(o.record_settings.width, 1024);
  EXPECT_EQ(o.record_settings.height, 768);
  EXPECT_EQ(o.record_settings.fps, 60);
  EXPECT_TRUE(o.record_settings.Crt());
  EXPECT_EQ(o.record_settings.preset, output::RecordSettings::Preset::kLossless);
  EXPECT_EQ(o.record_settings.ffmpeg, "");
  EXPECT_EQ(app::ParseOptions({"--record", "a.mkv", "--ffmpeg", "/opt/ffmpeg/bin/ffmpeg"}).record_settings.ffmpeg,
            "/opt/ffmpeg/bin/ffmpeg");
  // Below 3x vertical the monitor look steps down to sharp.
  o = app::ParseOptions({"--record", "a.mkv", "--record-size", "640x480", "--record-look", "crt"});
  EXPECT_FALSE(o.record_settings.Crt());
}

TEST(Record, PresetsMapToEncoderSettings) {
  using Preset = output::RecordSettings::Preset;
  struct Case {
    output::VideoFormat format;
    Preset preset;
    std::vector<std::string> wanted;
  } cases[] = {
      {output::VideoFormat::Mp4, Preset::kFast, {"libx264", "superfast", "-crf", "18", "yuv420p", "aac"}},
      {output::VideoFormat::Mp4, Preset::kQuality, {"libx264", "slow", "-crf", "12", "-bf", "2", "+cgop", "384k"}},
      {output::VideoFormat::Mp4, Preset::kLossless, {"libx264rgb", "-qp", "0", "rgb24", "alac"}},
      {output::VideoFormat::Mkv, Preset::kFast, {"ffv1", "bgr0", "flac"}},
      {output::VideoFormat::Mkv, Preset::kLossless, {"ffv1", "-coder", "1", "flac"}},
  };
  for (const Case& c : cases) {
    output::RecordSettings s;
    s.preset = c.preset;
    std::vector<std::string> a = output::FfmpegArguments(c.format, "out", s);
    for (const std::string& w : c.wanted) {
      EXPECT_NE(std::find(a.begin(), a.end(), w), a.end()) << w << " for preset " << static_cast<int>(c.preset);
    }
  }
  // Sharp scaling: whole-number nearest up, then area down where the size is not a multiple.
  output::RecordSettings s;
  auto filter = [&] {
    std::vector<std::string> a = output::FfmpegArguments(output::VideoFormat::Mkv, "out", s);
    return *(std::find(a.begin(), a.end(), "-vf") + 1);
  };
  EXPECT_EQ(filter(), "setpts=PTS+1,scale=1600:1200:flags=neighbor");
  s.width = 2880, s.height = 2160;
  EXPECT_EQ(filter(), "setpts=PTS+1,scale=2880:2200:flags=neighbor,scale=2880:2160:flags=area");
  s.look = output::RecordSettings::Look::kCrt;
  EXPECT_EQ(filter(), "setpts=PTS+1");
}
