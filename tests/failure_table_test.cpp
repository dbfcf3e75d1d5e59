// SPDX-License-Identifier: GPL-3.0-or-later
// Every way a data file or memory can fail, on the whole demo: the exit code, the
// message, the music stopped and text mode restored.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "frame/demo.h"
#include "helpers/s3m_fixture.h"
#include "platform/virtual_machine.h"
#include "scenes/scenes.h"

namespace fs = std::filesystem;

namespace {

enum class Damage { Missing, Directory, Empty, Truncate, Garbage, OtherFormat, Fifo, Huge, EmptyTicks };

struct Row {
  std::string file;
  Damage damage;
  size_t keep = 0;  // bytes kept when truncating
  int code;
  std::string message;  // the whole console text after "Harvalon", its dots and the line break
  std::string note = "";  // in our own line on standard error after a kit error
};

std::string Name(const Row& r) {
  static const char* kDamage[] = {"missing", "directory", "empty", "truncated", "garbage",
                                  "other_format", "fifo", "huge", "empty_ticks"};
  // Appended piece by piece: GCC 12 at -O3 sees a false overlap in a + "_" + b.
  std::string n = r.file;
  n += '_';
  n += kDamage[static_cast<int>(r.damage)];
  if (r.damage == Damage::Truncate) n.append("_").append(std::to_string(r.keep));
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

std::string RuntimeError(int code, const std::string& file) {
  char n[8];
  std::snprintf(n, sizeof n, "%03d", code);
  return std::string("Runtime error ") + n + " at LoadDpf(" + file + ").\n";
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (std::string f : {"borealis.dpf", "kirja.dpf", "war.dpf", "kuulat.dpf", "war2.dpf", "resume.dpf"}) {
    rows.push_back({f, Damage::Missing, 0, 2, RuntimeError(2, f)});
    rows.push_back({f, Damage::Directory, 0, 5, RuntimeError(5, f)});
    // Not a plain file: refused as a folder is, without waiting for a writer.
    rows.push_back({f, Damage::Fifo, 0, 5, RuntimeError(5, f)});
    // A file that ends early is read to its end; the rest reads as 26: no error.
    rows.push_back({f, Damage::Empty, 0, 0, ""});
    for (size_t keep : {3u, 700u, 5000u}) rows.push_back({f, Damage::Truncate, keep, 0, ""});
  }
  // The kit's own line, then ours; 66 when the file itself failed, 65 when the kit
  // could not play what it read.
  const std::string kit = "MIDAS Error: ";
  const std::string cannot_play = "cfire.s3m: not a module the player can play";
  rows.push_back({"cfire.s3m", Damage::Missing, 0, 66, kit + "File does not exist\n",
                  "firechronicle: cfire.s3m: not found in "});
  rows.push_back({"cfire.s3m", Damage::Directory, 0, 66, kit + "Unable to read file\n",
                  "cfire.s3m: not a plain file"});
  rows.push_back({"cfire.s3m", Damage::Fifo, 0, 66, kit + "Unable to read file\n",
                  "cfire.s3m: not a plain file"});
  rows.push_back({"cfire.s3m", Damage::Empty, 0, 65, kit + "Invalid module file\n", cannot_play});
  rows.push_back({"cfire.s3m", Damage::Garbage, 0, 65, kit + "Invalid module file\n", cannot_play});
  rows.push_back({"cfire.s3m", Damage::OtherFormat, 0, 65, kit + "Invalid module file\n", cannot_play});
  rows.push_back({"cfire.s3m", Damage::Truncate, 100, 65, kit + "Invalid module file\n", cannot_play});
  rows.push_back({"cfire.s3m", Damage::Truncate, 400, 65, kit + "Invalid module file\n", cannot_play});
  rows.push_back({"cfire.s3m", Damage::EmptyTicks, 0, 65, kit + "Invalid module file\n", cannot_play});
  rows.push_back({"cfire.s3m", Damage::Huge, 0, 65, kit + "Out of conventional memory\n",
                  "cfire.s3m: 1073741824 bytes, more than"});
  return rows;
}

void PrintTo(const Row& r, std::ostream* os) { *os << Name(r); }

class FailureTable : public ::testing::TestWithParam<Row> {};

void Damage(const std::string& dir, const Row& r) {
  const std::string path = dir + "/" + r.file;
  std::vector<uint8_t> bytes = testing_support::ReadFile(path);
  fs::remove(path);
  switch (r.damage) {
    case Damage::Missing: break;
    case Damage::Directory: fs::create_directories(path); break;
    case Damage::Empty: testing_support::WriteFile(path, {}); break;
    case Damage::Truncate:
      bytes.resize(std::min(bytes.size(), r.keep));
      testing_support::WriteFile(path, bytes);
      break;
    case Damage::Garbage: testing_support::WriteFile(path, std::vector<uint8_t>(20000, 0xA7)); break;
    case Damage::Fifo:
      if (!testing_support::MakeFifo(path)) GTEST_SKIP() << "this system has no FIFOs";
      break;
    case Damage::Huge:
      testing_support::WriteFile(path, {});
      ASSERT_EQ(truncate(path.c_str(), 1LL << 30), 0);  // sparse: sized, never read
      break;
    case Damage::EmptyTicks: testing_support::WriteFile(path, testing_support::EmptyTicksModule()); break;
    case Damage::OtherFormat: {
      // A four-channel MOD: libxmp plays it, the kit does not.
      std::vector<uint8_t> mod(1084 + 1024, 0);
      mod[950] = 1;
      mod[1080] = 'M', mod[1081] = '.', mod[1082] = 'K', mod[1083] = '.';
      testing_support::WriteFile(path, mod);
      break;
    }
  }
}

std::string CopyShippedData(const std::string& name) {
  std::string dir = testing_support::TempDir("failure_" + name);
  for (const auto& e : fs::directory_iterator(FC_DATA_DIR)) {
    fs::copy_file(e.path(), dir + "/" + e.path().filename().string());
  }
  return dir;
}

struct Outcome {
  int code;
  std::string console;
  std::string diagnostics;
  bool music_playing;
  uint8_t mode;
};

Outcome RunWhole(const std::string& dir, int64_t memory = 16 << 20) {
  std::ostringstream console, diagnostics;
  platform::VirtualMachine vm(console);
  frame::DemoConfig config;
  config.data_dir = dir;
  config.memory_bytes = memory;
  config.diagnostics = &diagnostics;
  int code = frame::RunDemo(vm, config, scenes::DemoScenes());
  return {code, console.str(), diagnostics.str(), vm.MusicPlaying(), vm.Mode()};
}

}  // namespace

TEST_P(FailureTable, ExitCodeMessageAndCleanUp) {
  const Row& r = GetParam();
  std::string dir = CopyShippedData(Name(r));
  Damage(dir, r);
  if (IsSkipped()) return;
  Outcome o = RunWhole(dir);
  EXPECT_EQ(o.code, r.code);
  EXPECT_EQ(o.console, "Harvalon..................\n" + r.message);
  if (r.note.empty()) {
    EXPECT_EQ(o.diagnostics, "");
  } else {
    EXPECT_NE(o.diagnostics.find(r.note), std::string::npos) << o.diagnostics;
  }
  EXPECT_FALSE(o.music_playing);
  EXPECT_EQ(o.mode, platform::kTextMode);
}

INSTANTIATE_TEST_SUITE_P(EveryFile, FailureTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& row) { return Name(row.param); });

TEST(FailureTableMemory, TooLittleForTheBuffersEndsBeforeTheTitle) {
  Outcome o = RunWhole(FC_DATA_DIR, 222000 - 1);
  EXPECT_EQ(o.code, 203);
  EXPECT_EQ(o.console, "Runtime error 203 at DemoRun(TableC).\n");
  EXPECT_EQ(o.mode, platform::kTextMode);
}

TEST(FailureTableMemory, TooLittleForTheVortexBlocks) {
  // The buffers and the module fit, the vortex landscape's three 5000-byte blocks do not.
  const int64_t module = static_cast<int64_t>(fs::file_size(std::string(FC_DATA_DIR) + "/cfire.s3m"));
  Outcome o = RunWhole(FC_DATA_DIR, 222000 + module + 14999);
  EXPECT_EQ(o.code, 203);
  EXPECT_NE(o.console.find("Runtime error 203 at VortexLandscape"), std::string::npos) << o.console;
  EXPECT_FALSE(o.music_playing);
  EXPECT_EQ(o.mode, platform::kTextMode);
}
