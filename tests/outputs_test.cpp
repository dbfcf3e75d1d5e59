// SPDX-License-Identifier: GPL-3.0-or-later
// The outputs of a headless run never destroy the data or each other, never report a
// failed write as success, and never leave a half-written file under the name asked for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/options.h"
#include "app/run.h"
#include "helpers/demo_fixture.h"
#include "helpers/s3m_fixture.h"
#include "output/recorder.h"
#include "platform/interrupt.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;

// Runs the program's core in this process on the two-second scenes, with both streams caught in
// strings. The strings are handed back whatever the exit code is, so a failing run can be checked
// by its message; a null pointer means the caller does not want that stream.
int RunShort(const app::Options& o, std::string* err = nullptr, std::string* out = nullptr) {
  std::ostringstream so, se;
  int code = app::RunVirtual(o, testing_support::TwoSecondScenes(), so, se);
  if (err) *err = se.str();
  if (out) *out = so.str();
  return code;
}

// Reads raw bytes. A file that cannot be opened gives an empty string rather than an error, so
// comparing the result with a non-empty text also proves that the file exists.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(OutputPaths, OntoTheDataOrOntoEachOtherIsRefusedBeforeAnythingIsWritten) {
  const std::string dir = testing_support::TempDir("outputs_clash");
  testing_support::WriteS3m(dir);
  testing_support::WriteFile(dir + "/kirja.dpf", std::vector<uint8_t>(800, 7));
  testing_support::WriteFile(dir + "/BOREALIS.DPF", std::vector<uint8_t>(800, 9));
  // The link has another name and another extension than the module, so comparing path strings
  // would not find the clash; the target of the link has to be compared.
  fs::create_symlink(dir + "/cfire.s3m", dir + "/link.wav");
  // The folder has to exist for "sub/../" to resolve to the data folder in the cases below.
  fs::create_directories(dir + "/sub");
  const std::vector<uint8_t> module = ReadFile(dir + "/cfire.s3m");
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"the module", {"--wav", dir + "/cfire.s3m"}, "is the data file"},
      {"the module through a link", {"--frame-hashes", dir + "/link.wav"}, "is the data file"},
      {"the font sheet by another spelling of its path", {"--timeline", dir + "/sub/../kirja.dpf"}, "is the data file"},
      // A new file the lookup would take for the picture in every later run.
      {"a case twin of a picture file", {"--timeline", dir + "/borealis.dpf"}, "is the data file"},
      {"a case twin by another spelling of the folder", {"--wav", dir + "/sub/../Borealis.dpf"}, "is the data file"},
      {"two outputs, one new file", {"--wav", dir + "/x", "--frame-hashes", dir + "/x"}, "are the same file"},
      {"two spellings of one new file", {"--wav", dir + "/y", "--timeline", dir + "/sub/../y"}, "are the same file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--data", dir};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::ostringstream out, err;
    EXPECT_EQ(app::RunProgram(args, out, err), 64) << c.what;
    EXPECT_EQ(out.str(), "") << c.what;  // the title card never ran
    EXPECT_NE(err.str().find(c.says), std::string::npos) << c.what << ": " << err.str();
    // args[1] is the path of the first option in the case. The message must quote it as it was
    // given, links and "sub/.." included, so that the user recognises it.
    EXPECT_NE(err.str().find(c.args[1]), std::string::npos) << c.what << ": " << err.str();
  }
  // Checked once after the loop: no case may have touched the data, and no new name may have
  // appeared, neither a case twin nor the shared targets x and y.
  EXPECT_EQ(ReadFile(dir + "/cfire.s3m"), module);
  EXPECT_EQ(ReadFile(dir + "/kirja.dpf"), std::vector<uint8_t>(800, 7));
  EXPECT_FALSE(fs::exists(dir + "/borealis.dpf"));
  EXPECT_FALSE(fs::exists(dir + "/Borealis.dpf"));
  EXPECT_FALSE(fs::exists(dir + "/x"));
  EXPECT_FALSE(fs::exists(dir + "/y"));
}

// On Linux /dev/full opens normally and fails at the write with ENOSPC. This therefore tests that
// errors of writing and flushing reach the exit code, for each of four outputs, and not just
// errors of opening.
TEST(Outputs, AWriteThatFailsIsExit74NamingTheFileAndWhy) {
  const std::string dir = testing_support::TempDir("outputs_full");
  testing_support::WriteS3m(dir);
  fs::copy_file(std::string(FC_DATA_DIR) + "/kirja.dpf", dir + "/kirja.dpf");
  for (const char* option : {"--wav", "--frame-hashes", "--timeline", "--contact-sheet"}) {
    app::Options o;
    o.data_dir = dir;
    // A std::string, so that the == below compares text and not pointers. The chain of
    // conditionals yields a reference to one option field, and that field alone is set to the
    // device.
    const std::string opt = option;
    (opt == "--wav" ? o.wav : opt == "--frame-hashes" ? o.frame_hashes : opt == "--timeline" ? o.timeline
                                                                                              : o.contact_sheet) =
        "/dev/full";
    std::string err;
    EXPECT_EQ(RunShort(o, &err), 74) << option;
    EXPECT_NE(err.find("cannot write /dev/full: No space left on device"), std::string::npos) << option << ": " << err;
  }
}

TEST(Outputs, AFullDiskLeavesNothingAndNeverTakesTheUsersPartFile) {
  const std::string dir = testing_support::TempDir("outputs_limit");
  testing_support::WriteS3m(dir);
  for (const char* option : {"--wav", "--frame-hashes"}) {
    // Adding 2 skips the dashes, which gives out_wav and out_frame-hashes. The user's file then
    // sits at exactly the name with ".part" added.
    const std::string target = dir + "/out_" + std::string(option + 2);
    testing_support::WriteFile(target + ".part", {'m', 'i', 'n', 'e'});
    // A file size limit in a child stands in for a full disk: 2 KB, less than either file.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The limit is set in the forked child because lowering the hard limit cannot in general be
      // undone, and it would cap every later file of the test process.
      rlimit limit{2048, 2048};
      setrlimit(RLIMIT_FSIZE, &limit);
      // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
      // write fail with an error, which the run can turn into exit code 74; otherwise WIFEXITED
      // below would be false.
      std::signal(SIGXFSZ, SIG_IGN);
      app::Options o;
      o.data_dir = dir;
      (std::string(option) == "--wav" ? o.wav : o.frame_hashes) = target;
      std::ostringstream out, err;
      // _exit passes the run's code to the parent without running exit handlers or flushing stdio
      // buffers copied from the parent, so the child never goes on as a second test runner.
      _exit(app::RunVirtual(o, testing_support::TwoSecondScenes(), out, err));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << option;
    EXPECT_EQ(WEXITSTATUS(status), 74) << option;
    EXPECT_FALSE(fs::exists(target)) << option;
    EXPECT_EQ(ReadFile(target + ".part"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'})) << option;
    // With ".part" taken, a numbered name beside it must not stay behind either after the failure.
    EXPECT_FALSE(fs::exists(target + ".part.2")) << option;
  }
  // The same run without the limit writes the whole file, beside the user's .part.
  app::Options o;
  o.data_dir = dir;
  // The same target as in the --wav round of the loop, so the user's .part from that round is
  // still in the way.
  o.wav = dir + "/out_wav";
  ASSERT_EQ(RunShort(o), 0);
  // 141 * 630 * 4 is 355320 bytes of sound, and the 44 bytes of header make 355364, far above the
  // 2048 allowed in the child.
  EXPECT_EQ(fs::file_size(o.wav), 44u + 141u * 630u * 4u);
  EXPECT_EQ(ReadFile(o.wav + ".part"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
}

TEST(Outputs, APipeGetsAWavHeaderOfOpenLength) {
  const std::string dir = testing_support::TempDir("outputs_pipe");
  testing_support::WriteS3m(dir);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string heard;
  // The reader has to run beside the program: the 355364 bytes are more than a pipe holds by
  // default, so without it the run would block in a write. It fills heard by reference, so the
  // test may not look at heard before the join.
  std::thread reader([&] {
    char buf[65536];
    // read gives 0 once every write end is closed, and a negative value on an error; both end the
    // loop.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) heard.append(buf, static_cast<size_t>(n));
  });
  app::Options o;
  o.data_dir = dir;
  // The pipe is reached through a path, as a user would name it, so the output goes through the
  // usual opening of files although the target cannot seek.
  o.wav = "/dev/fd/" + std::to_string(fds[1]);
  EXPECT_EQ(RunShort(o), 0);
  // This must come before the join. While the test still holds the write end the reader sees no
  // end of file, and the join would wait for ever.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  // Fatal on purpose: substr throws when its start lies past the end, as it could at 36 and 40
  // with a short stream.
  ASSERT_EQ(heard.size(), 44u + 141u * 630u * 4u);
  // A stream cannot seek back: both lengths say "open", the rest is the usual header.
  const std::string open_length("\xff\xff\xff\xff", 4);
  EXPECT_EQ(heard.substr(0, 4), "RIFF");
  EXPECT_EQ(heard.substr(4, 4), open_length);
  EXPECT_EQ(heard.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(heard.substr(36, 4), "data");
  EXPECT_EQ(heard.substr(40, 4), open_length);
}

TEST(Outputs, RecordingOntoAFolderIsRefusedAtTheStart) {
  const std::string dir = testing_support::TempDir("outputs_record_dir");
  testing_support::WriteS3m(dir);
  fs::create_directories(dir + "/video.mp4");
  app::Options o;
  o.data_dir = dir;
  o.record = dir + "/video.mp4";
  std::string err, out;
  EXPECT_EQ(RunShort(o, &err, &out), 64);
  // Empty standard output shows that the refusal came before the title card, not after a whole run
  // had been played for nothing.
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("video.mp4: it is a folder"), std::string::npos) << err;
}

TEST(Outputs, ARunWhoseMusicNeverStartedLeavesNoOutputs) {
  const std::string dir = testing_support::TempDir("outputs_no_music");
  // The file exists and can be read, so the failure comes from its contents: 3000 equal bytes do
  // not parse as a module. The run ends with 65, and neither the three outputs nor their .part
  // files may remain.
  testing_support::WriteFile(dir + "/cfire.s3m", std::vector<uint8_t>(3000, 0x41));  // no module
  app::Options o;
  o.data_dir = dir;
  o.wav = dir + "/s.wav";
  o.frame_hashes = dir + "/h.txt";
  o.timeline = dir + "/t.txt";
  std::string err;
  EXPECT_EQ(RunShort(o, &err), 65);
  for (const std::string& f : {o.wav, o.frame_hashes, o.timeline}) {
    EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_FALSE(fs::exists(f + ".part")) << f;
  }
}

// Three orders of 64 rows; each case ends the run otherwise than the demo ends it.
TEST(Outputs, ARunThatDoesNotEndAsTheDemoEndsKeepsNoOutputAndLeavesOlderFilesAsTheyWere) {
  const std::string dir = testing_support::TempDir("outputs_not_kept");
  // With three orders, position 7 is never reached, so the scenes that wait for it can end only
  // because the music does.
  testing_support::WriteS3m(dir, testing_support::S3mSpec{3, 6, 125, {}});
  // Must precede the scenes that raise signals: by default SIGTERM and SIGINT would end the whole
  // test process. The expected codes are 128 plus the signal number, 128 + 15 = 143 and 128 + 2 =
  // 130.
  platform::InstallInterruptHandlers();
  const struct {
    const char* name;
    void (*scene)(frame::Demo&);
    size_t first_scene;
    int code;
  } cases[] = {
      {"SIGTERM", [](frame::Demo& d) { d.WaitCue(frame::AtRow(3)); std::raise(SIGTERM); d.WaitCue(frame::AtRow(5)); },
       0, 143},
      {"SIGINT", [](frame::Demo& d) { d.WaitCue(frame::AtRow(3)); std::raise(SIGINT); d.WaitCue(frame::AtRow(5)); },
       0, 130},
      {"a cue that never comes", [](frame::Demo& d) { d.WaitCue(frame::AtPosition(7)); }, 0, 4},
      {"a later scene never reached", [](frame::Demo& d) { d.WaitCue(frame::AtPosition(7)); }, 2, 4},
  };
  for (const auto& c : cases) {
    // The case's scene stands at index 1 between a title and a last scene that stops the music.
    // The case with first_scene 2 asks for that last scene, but the wait before it never ends as
    // it should.
    std::vector<frame::Scene> scenes = {{"title", [](frame::Demo&) {}, true}, {c.name, c.scene}, {"later", [](frame::Demo& d) { d.StopMusic(); }}};
    app::Options o;
    o.data_dir = dir;
    o.scene = c.first_scene;
    o.wav = dir + "/s.wav";
    o.frame_hashes = dir + "/h.txt";
    o.timeline = dir + "/t.txt";
    // Each temporary stream closes at the end of its statement, so the older contents are on disk
    // before the run starts.
    for (const std::string& f : {o.wav, o.frame_hashes, o.timeline}) std::ofstream(f) << "complete";
    std::ostringstream out, err;
    EXPECT_EQ(app::RunVirtual(o, scenes, out, err), c.code) << c.name;
    // The signal state belongs to the process, so it is cleared here before the next case starts
    // its run.
    platform::ResetInterrupt();
    for (const std::string& f : {o.wav, o.frame_hashes, o.timeline}) {
      EXPECT_EQ(Slurp(f), "complete") << c.name << ": " << f;
      EXPECT_FALSE(fs::exists(f + ".part")) << c.name << ": " << f;
    }
  }
}

TEST(Outputs, AWavThatWouldHoldNoSoundIsNotLeft) {
  // Esc before the scene the run starts at: the demo ends as it does (1), with nothing heard.
  const std::string dir = testing_support::TempDir("outputs_empty_wav");
  testing_support::WriteS3m(dir);
  std::vector<frame::Scene> scenes = {{"title", [](frame::Demo&) {}, true},
                                      {"waits", [](frame::Demo& d) { d.WaitCue(frame::AtPosition(5)); }},
                                      {"later", [](frame::Demo& d) { d.StopMusic(); }}};
  // The scripted Esc arrives while "waits" is still waiting for position 5, so the run is over
  // before the scene asked for by --scene 2.
  app::Options o = app::ParseOptions({"--data", dir, "--scene", "2", "--press", "esc@1", "--wav", dir + "/s.wav"});
  std::ostringstream out, err;
  EXPECT_EQ(app::RunVirtual(o, scenes, out, err), 1) << err.str();
  EXPECT_FALSE(fs::exists(o.wav));
  EXPECT_FALSE(fs::exists(o.wav + ".part"));
}

// The program with its standard output as the output: the stream gets nothing else, and
// is written where it stands.
TEST(Outputs, StandardOutputAsAnOutputGetsOnlyItsBytesInOrder) {
  const std::string dir = testing_support::TempDir("outputs_stdout");
  const std::string out = dir + "/out", err = dir + "/err", code = dir + "/code";
  const struct {
    const char* name;
    std::string args;
    bool pipe;           // through a pipe, else appended to the file
    const char* starts;  // what follows "head\n"
  } cases[] = {
      {"--wav -", "--wav -", false, "RIFF"},
      {"--wav /dev/stdout", "--wav /dev/stdout", false, "RIFF"},
      {"--wav into a pipe", "--wav /dev/stdout", true, "RIFF\xff\xff\xff\xff"},
      {"--frame-hashes /dev/stdout", "--frame-hashes /dev/stdout", false, "1 "},
      {"--timeline onto the file that standard output is", "--timeline " + out, false, "0 0 0\n"},
  };
  for (const auto& c : cases) {
    { std::ofstream(out) << "head\n"; }
    const std::string run = std::string(FC_BINARY) + " --data " + FC_DATA_DIR + " --press esc@1+60 " + c.args +
                            " 2>" + err;
    // In a pipeline $? would be the status of cat, so the program and its echo are grouped in
    // braces on the left side. Both forms append with >>, which keeps "head" in place unless the
    // program truncates or rewinds its output.
    const std::string command = c.pipe ? "{ " + run + "; echo $? >" + code + "; } | cat >>" + out
                                       : run + " >>" + out + "; echo $? >" + code;
    // The shell returns the status of its last command, echo or cat, so 0 here says nothing about
    // the program. Its own code is read from the code file.
    ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
    EXPECT_EQ(Slurp(code), "1\n") << c.name << ": " << Slurp(err);  // Esc
    const std::string text = Slurp(out);
    // rfind with position 0 tests for a prefix: the old line must survive and the output's first
    // bytes must follow it directly.
    EXPECT_EQ(text.rfind(std::string("head\n") + c.starts, 0), 0u) << c.name << ": " << text.substr(0, 40);
    EXPECT_EQ(text.find("Harvalon"), std::string::npos) << c.name;
    EXPECT_NE(Slurp(err).find("Harvalon"), std::string::npos) << c.name;
  }
}

// A reader that went away: a failed write (74), no partial file left, not a silent death.
TEST(Outputs, AStreamWhoseReaderWentAwayIsAFailedWrite) {
  const std::string dir = testing_support::TempDir("outputs_epipe");
  const struct {
    const char* name;
    int fd;  // the broken stream
    std::vector<std::string> args;
  } cases[] = {
      {"standard output", 1, {"--wav", "/dev/stdout", "--frame-hashes", dir + "/h.txt", "--timeline", dir + "/t.txt"}},
      {"standard error", 2, {"--record", dir + "/x.mkv", "--record-size", "320x240", "--wav", dir + "/x.wav"}},
  };
  for (const auto& c : cases) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      // Both streams go to /dev/null first and the pipe is then laid over the one under test, so
      // the other stream still accepts writes.
      dup2(p[1], c.fd);
      std::vector<std::string> all = {FC_BINARY, "--data", FC_DATA_DIR};
      all.insert(all.end(), c.args.begin(), c.args.end());
      std::vector<char*> argv;
      // The pointers lead into the strings of all, so they are taken after the last insertion;
      // growing the vector could move the strings. execv needs the null pointer at the end.
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(FC_BINARY, argv.data());
      _exit(127);
    }
    // The child has closed its copy of the read end too. With no reader left a write raises
    // SIGPIPE, which kills by default, or fails with EPIPE when the signal is ignored; the
    // WIFEXITED check tells the two apart.
    close(p[0]);  // no one reads
    close(p[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 74) << c.name;
    // An empty folder rules out finished outputs and .part files under any name. The iterator in
    // the message is read only when the check fails, when there is an entry to name.
    EXPECT_TRUE(fs::is_empty(dir)) << c.name << ": " << fs::directory_iterator(dir)->path();
  }
}

TEST(Outputs, AClosedStandardOutputIsNotTakenByAnOutputFile) {
  const std::string dir = testing_support::TempDir("outputs_closed_stdout");
  const std::string hashes = dir + "/h.txt";
  // ">&-" starts the program with descriptor 1 closed. The next open takes the lowest free number,
  // so an output file could become descriptor 1 and receive whatever is printed to standard
  // output.
  const std::string cmd = std::string(FC_BINARY) + " --data " + FC_DATA_DIR + " --frame-hashes " + hashes + " >&-";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing but "<k> <hash>" lines: the title card went to /dev/null, not into the file.
  const std::string text = Slurp(hashes);
  EXPECT_EQ(text.find("Harvalon"), std::string::npos);
  EXPECT_EQ(text.rfind("1 ", 0), 0u);
}

TEST(Record, AnFfmpegThatStopsTakingFramesEndsTheRecording) {
  // As ffmpeg on a full disk: an error on standard error, then it waits for ever.
  const std::string dir = testing_support::TempDir("record_stalled");
  const std::string fake = dir + "/ffmpeg";
  {
    // The inner block closes the script before it is run: that flushes it, and Linux refuses to
    // execute a file that is still open for writing.
    std::ofstream s(fake);
    // It encoded for a while first, so its CPU time moved.
    s << "#!/bin/sh\ni=0\nwhile [ $i -lt 100000 ]; do i=$((i + 1)); done\n"
         "echo 'Error writing trailer: No space left on device' >&2\nexec sleep 600\n";
  }
  fs::permissions(fake, fs::perms::owner_all);
  const std::string target = dir + "/v.mkv";
  platform::DisplayMemory screen{};
  platform::DacRegisters dac{};
  std::string what;
  const auto start = std::chrono::steady_clock::now();
  {
    // The recorder lives in its own block, so its destructor has finished before the time is taken
    // and the files are looked for. A cleanup that waited for the 600 second sleep would break the
    // 10 second limit.
    output::VideoRecorder rec(target, {}, fake);
    try {
      // The bound only keeps the loop finite. The script reads no input, so the frames must back
      // up until OnFrame throws; if it never does, what stays empty and the checks on it fail.
      for (int k = 1; k < 100000; ++k) {
        screen[k % 64000] = static_cast<uint8_t>(k);
        rec.OnFrame(k, screen, dac);
      }
    } catch (const output::OutputError& e) {
      what = e.what;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(what.find("ffmpeg stopped taking frames"), std::string::npos) << what;
  EXPECT_NE(what.find("No space left on device"), std::string::npos) << what;
  EXPECT_LT(seconds, 10.0);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(target + ".part"));
}
