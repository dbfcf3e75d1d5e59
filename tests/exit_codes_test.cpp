// SPDX-License-Identifier: GPL-3.0-or-later
// The exit code table of the README and firechronicle(6), row by row: each code from
// the smallest run that ends with it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "app/options.h"
#include "app/run.h"
#include "frame/demo.h"
#include "helpers/s3m_fixture.h"
#include "platform/interrupt.h"
#include "platform/virtual_machine.h"

namespace {

namespace fs = std::filesystem;

// A folder with a three-order module (a row is 5292 samples) and a picture file.
std::string Folder(const std::string& name) {
  std::string dir = testing_support::TempDir("exit_" + name);
  // Three orders at speed 6 and tempo 125: a tick is 2.5 / 125 s, or 882 samples at 44100 Hz, and
  // six ticks make the row of 5292.
  testing_support::WriteS3m(dir, testing_support::S3mSpec{3, 6, 125, {}});
  // Rows that need a broken picture replace this file; the rows for a bad module leave it in
  // place, so that the picture cannot be the cause of their code.
  testing_support::WriteFile(dir + "/kirja.dpf", std::vector<uint8_t>(2000, 1));
  return dir;
}

// The headless program on `scene` after the title card.
int Headless(const std::string& dir, void (*scene)(frame::Demo&), app::Options o = {}) {
  o.data_dir = dir;
  o.headless = true;
  std::ostringstream out, err;
  std::vector<frame::Scene> scenes = {{"title", [](frame::Demo&) {}, true}, {"scene", scene}};
  int code = app::RunVirtual(o, scenes, out, err);
  // Clears a signal raised by the scene; left pending, it could end the next row's run with the
  // wrong code.
  platform::ResetInterrupt();
  return code;
}

// Shared by the rows whose run must fail on a file, be it the picture or the module.
void LoadKirja(frame::Demo& d) { d.LoadDpf("kirja.dpf", d.PageA, frame::PaletteHandling::Keep); }

struct Row {
  int code;
  const char* when;
  // Called by the test, not while the table is built, so each row makes its folder and raises its
  // signal at its own turn.
  std::function<int()> run;
};

// Each row spoils one thing in a folder of its own, so rows cannot disturb each other. A cue at
// position 7 can never come because the module has three orders.
std::vector<Row> Rows() {
  return {
      {0, "the demo ended", [] { return Headless(Folder("0"), [](frame::Demo& d) { d.WaitCue(frame::AtRow(3)); }); }},
      {1, "Esc at a cue wait",
       [] {
         app::Options o;
         o.presses.push_back({platform::kKeyEsc, 0.2, 0.5});
         // Position 2 starts 128 rows in, 677376 samples or 15.36 seconds, which leaves the wait
         // plenty of time to meet the key press.
         return Headless(Folder("1"), [](frame::Demo& d) { d.WaitCue(frame::AtPosition(2)); }, o);
       }},
      {2, "a picture file is missing",
       [] {
         std::string dir = Folder("2");
         fs::remove(dir + "/kirja.dpf");
         return Headless(dir, LoadKirja);
       }},
      {3, "a picture file's path is not found",
       [] {
         std::string dir = Folder("3");
         fs::remove(dir + "/kirja.dpf");
         // The relative target is resolved from the link's own folder, where cfire.s3m is a
         // regular file. Using it as a folder gives "not a directory" instead of "no such file",
         // which is what parts code 3 from code 2.
         fs::create_symlink("cfire.s3m/kirja.dpf", dir + "/kirja.dpf");  // through a file
         return Headless(dir, LoadKirja);
       }},
      {4, "a cue that can never come",
       [] { return Headless(Folder("4"), [](frame::Demo& d) { d.WaitCue(frame::AtPosition(7)); }); }},
      {5, "a picture file is a folder or a pipe",
       [] {
         std::string dir = Folder("5");
         fs::remove(dir + "/kirja.dpf");
         fs::create_directories(dir + "/kirja.dpf");
         return Headless(dir, LoadKirja);
       }},
      {64, "a wrong option",
       [] {
         std::ostringstream out, err;
         // Goes through RunProgram, not Headless, because the argument words themselves have to be
         // parsed.
         return app::RunProgram({"--headless", "--scale", "0"}, out, err);
       }},
      {65, "the music kit cannot play the module",
       [] {
         std::string dir = Folder("65");
         // The module exists and can be read, but 3000 equal bytes are no module: this parts 65
         // from the missing file of 66.
         testing_support::WriteFile(dir + "/cfire.s3m", std::vector<uint8_t>(3000, 0x41));
         return Headless(dir, LoadKirja);
       }},
      {66, "the module is missing",
       [] {
         std::string dir = Folder("66");
         fs::remove(dir + "/cfire.s3m");
         return Headless(dir, LoadKirja);
       }},
      {69, "no display for live play",
       [] {
         // Both display variables are unset and SDL is held to its x11 driver, so it cannot fall
         // back to one that needs no display. The real data folder rules out a file error.
         std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 ") + FC_BINARY +
                           " --data " + FC_DATA_DIR + " >/dev/null 2>&1";
         int status = std::system(cmd.c_str());
         return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
       }},
      {74, "an output cannot be written",
       [] {
         app::Options o;
         // The file opens, but each write to it fails as on a full disk.
         o.wav = "/dev/full";
         return Headless(Folder("74"), [](frame::Demo& d) { d.WaitCue(frame::AtRow(3)); }, o);
       }},
      {100, "a picture file cannot be read",
       [] {
         std::string dir = Folder("100");
         fs::remove(dir + "/kirja.dpf");
         // Opening the link works and the first read fails, since nothing is mapped at address 0;
         // so the error comes from reading, not from finding the file.
         fs::create_symlink("/proc/self/mem", dir + "/kirja.dpf");  // reads fail with EIO
         return Headless(dir, LoadKirja);
       }},
      {129, "SIGHUP (the terminal closed)",
       [] { return Headless(Folder("129"), [](frame::Demo& d) { std::raise(SIGHUP); d.WaitRetrace(); }); }},
      {130, "SIGINT (Ctrl+C)",
       [] { return Headless(Folder("130"), [](frame::Demo& d) { std::raise(SIGINT); d.WaitRetrace(); }); }},
      {143, "SIGTERM",
       [] { return Headless(Folder("143"), [](frame::Demo& d) { std::raise(SIGTERM); d.WaitRetrace(); }); }},
      {203, "out of memory",
       [] {
         std::ostringstream console;
         platform::VirtualMachine vm(console);
         frame::DemoConfig config;
         config.data_dir = Folder("203");
         // Far below the 64000 bytes of a single 320x200 picture. The title scene does nothing, so
         // the failure comes from the demo's own memory needs.
         config.memory_bytes = 1000;
         return frame::RunDemo(vm, config, {{"title", [](frame::Demo&) {}, true}});
       }},
  };
}

}  // namespace

// Help and version into a full device: the words never arrived, so no success.
TEST(ExitCodes, StandardOutputIntoAFullDeviceIs74) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::string log = testing_support::TempDir("exit_full") + "/err.txt";
  for (const char* option : {"--help", "--version"}) {
    int status = std::system((std::string(FC_BINARY) + " " + option + " >/dev/full 2>" + log).c_str());
    // -1 matches no exit code, so a death by signal cannot pass for one.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 74) << option;
    std::vector<uint8_t> err = testing_support::ReadFile(log);
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "firechronicle: cannot write standard output: No space left on device\n")
        << option;
  }
}

TEST(ExitCodes, EachCodeOfTheTable) {
  // Must come before the rows: without handlers, the SIGHUP, SIGINT and SIGTERM they raise would
  // kill the test program. Their codes are 128 plus the signal number, so SIGTERM, 15, gives 143.
  platform::InstallInterruptHandlers();
  for (const Row& r : Rows()) EXPECT_EQ(r.run(), r.code) << r.when;
}
