// SPDX-License-Identifier: GPL-3.0-or-later
// The player's row starts against the timing that speed and tempo give, and the
// loader's failures as the kit's error codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "helpers/s3m_fixture.h"
#include "platform/module_player.h"

using platform::ModulePlayer;
using testing_support::S3mSpec;


// Every row start must lie exactly where whole ticks put it, over three 64-row positions. Any
// drift would grow with the row number k and show up in the later rows.
TEST(ModulePlayer, RowStartsFollowSpeedAndTempo) {
  const struct { int speed, tempo; } timings[] = {{6, 125}, {1, 255}, {15, 33}, {4, 160}, {3, 99}};
  for (const auto& t : timings) {
    ModulePlayer player;
    player.LoadFromMemory(testing_support::MakeS3m(S3mSpec{3, t.speed, t.tempo, {}}));
    platform::RowTimeline timeline;
    // The loop counts rows, not ticks: a row lasts `speed` ticks, so at speed 6 five of every six
    // ticks add nothing to the timeline.
    while (timeline.Rows().size() < 3 * 64) {
      ModulePlayer::Tick tick = player.RenderTick();
      if (tick.row_start) timeline.Add({tick.start, tick.position, tick.row});
    }
    // The division truncates per tick, before the multiplication by speed. At 15/33 a tick is 3340
    // samples and a row 50100; multiplying first would give 50113 and miss from row 1 on.
    const int64_t row_samples = t.speed * (110250 / t.tempo);
    for (size_t k = 0; k < timeline.Rows().size(); ++k) {
      const platform::RowStart& r = timeline.Rows()[k];
      ASSERT_EQ(r.sample, static_cast<int64_t>(k) * row_samples) << t.speed << "/" << t.tempo;
      ASSERT_EQ(r.position, k / 64);
      ASSERT_EQ(r.row, k % 64);
    }
    // Between row starts the answer is the earlier row.
    EXPECT_EQ(timeline.At(row_samples - 1).row, 0);
    // A row owns its first sample: the lookup at exactly row_samples already gives row 1, one
    // sample earlier still row 0.
    EXPECT_EQ(timeline.At(row_samples).row, 1);
    EXPECT_EQ(timeline.At(64 * row_samples + 5).position, 1);
  }
}

TEST(ModulePlayer, PositionIsTheOrderIndexAndMarkersTakeNoTime) {
  ModulePlayer player;
  // 254 is the S3M order list's skip marker. Pattern 1 therefore sits at order index 2, so an
  // index, a pattern number and a count of played positions can be told apart.
  player.LoadFromMemory(testing_support::MakeS3m(S3mSpec{0, 6, 125, {0, 254, 1}}));
  std::vector<uint16_t> positions;
  while (positions.size() < 2) {
    ModulePlayer::Tick tick = player.RenderTick();
    // Row 0 comes once per position here, so each position is noted once.
    if (tick.row_start && tick.row == 0) positions.push_back(tick.position);
  }
  EXPECT_EQ(positions, (std::vector<uint16_t>{0, 2}));
}

TEST(ModulePlayer, LoadFailuresMapToTheKitsCodes) {
  namespace fs = std::filesystem;
  std::string dir = testing_support::TempDir("player");
  fs::create_directories(dir + "/folder.s3m");
  testing_support::WriteFile(dir + "/empty.s3m", {});
  testing_support::WriteFile(dir + "/garbage.s3m", std::vector<uint8_t>(5000, 0x5A));
  // A well-formed ProTracker module under an .s3m name: a 1084-byte header, then one empty pattern
  // of 64 rows * 4 channels * 4 bytes = 1024. The format has to be refused, not just damaged data.
  std::vector<uint8_t> mod(1084 + 1024, 0);
  mod[1080] = 'M', mod[1081] = '.', mod[1082] = 'K', mod[1083] = '.';
  mod[950] = 1;  // song length 1
  testing_support::WriteFile(dir + "/other.s3m", mod);
  std::vector<uint8_t> cut = testing_support::MakeS3m();
  cut.resize(300);  // header intact, patterns cut
  testing_support::WriteFile(dir + "/cut.s3m", cut);
  // Found by fuzzing: no channels, so libxmp's ticks hold no samples and time stands.
  testing_support::WriteFile(dir + "/empty_ticks.s3m", testing_support::EmptyTicksModule());
  // Opening a pipe that has no writer can block, so a loader that simply opened and read this one
  // could hang the test.
  const bool fifo = testing_support::MakeFifo(dir + "/fifo.s3m");  // none on Windows
  // Sized, never read: a sparse gigabyte.
  testing_support::WriteFile(dir + "/huge.s3m", {});
  // Asserted because a file left empty would fail with "Invalid module file" and never reach the
  // size case.
  ASSERT_EQ(truncate((dir + "/huge.s3m").c_str(), 1LL << 30), 0);

  const struct { const char* name; const char* message; } cases[] = {
      {"missing.s3m", "File does not exist"},
      {"folder.s3m", "Unable to read file"},
      {"empty.s3m", "Invalid module file"},
      {"garbage.s3m", "Invalid module file"},
      {"other.s3m", "Invalid module file"},
      {"cut.s3m", "Invalid module file"},
      {"empty_ticks.s3m", "Invalid module file"},
      {"fifo.s3m", "Unable to read file"},
      {"huge.s3m", "Out of conventional memory"},
  };
  for (const auto& c : cases) {
    if (!fifo && std::string(c.name) == "fifo.s3m") continue;
    ModulePlayer player;
    try {
      player.Load(dir + "/" + c.name);
      // Not fatal, so the remaining files are still tried after one loads by mistake.
      ADD_FAILURE() << c.name << " loaded";
    } catch (const platform::MusicError& e) {
      EXPECT_STREQ(platform::MusicErrorMessage(e.code), c.message) << c.name;
    }
  }
}

TEST(ModulePlayer, MessagesOfTheKit) {
  EXPECT_STREQ(platform::MusicErrorMessage(0), "OK");
  EXPECT_STREQ(platform::MusicErrorMessage(2), "Out of conventional memory");
  EXPECT_STREQ(platform::MusicErrorMessage(23), "File does not exist");
  EXPECT_STREQ(platform::MusicErrorMessage(37), "Out of system resources");
}

// A player nobody hears mixes nothing, yet keeps the same time: the same ticks, of the
// same lengths, starting the same rows. The shipped module changes speed and tempo.
TEST(ModulePlayer, AnUnheardPlayerKeepsTheHeardOnesTicks) {
  const std::vector<uint8_t> shipped = testing_support::ReadFile(std::string(FC_DATA_DIR) + "/cfire.s3m");
  // `samples` is the least length to render. In 6/125 it is 192 rows of 6 ticks of 882 samples,
  // while the two-pattern song has 128 rows, so the run ends halfway through the repeat.
  const struct { const char* name; std::vector<uint8_t> module; int64_t samples; } cases[] = {
      // Once through the song and into its repeat.
      {"6/125", testing_support::MakeS3m(S3mSpec{2, 6, 125, {}}), 3 * 64 * 6 * 882},
      {"15/33", testing_support::MakeS3m(S3mSpec{2, 15, 33, {}}), 3 * 64 * 15 * 3340},
      {"1/255, a marker", testing_support::MakeS3m(S3mSpec{0, 1, 255, {0, 254, 1}}), 3 * 64 * 432},
      // More tempos, the lowest among them: each tick cuts its own fraction of 110250 / tempo.
      {"1/32", testing_support::MakeS3m(S3mSpec{2, 1, 32, {}}), 3 * 64 * 3445},
      {"1/99", testing_support::MakeS3m(S3mSpec{2, 1, 99, {}}), 3 * 64 * 1113},
      {"1/160", testing_support::MakeS3m(S3mSpec{2, 1, 160, {}}), 3 * 64 * 689},
      {"1/201", testing_support::MakeS3m(S3mSpec{2, 1, 201, {}}), 3 * 64 * 548},
      {"the shipped module", shipped, 175 * 44100},
  };
  for (const auto& c : cases) {
    ModulePlayer heard;
    ModulePlayer unheard(ModulePlayer::Sound::Unheard);
    heard.LoadFromMemory(c.module);
    unheard.LoadFromMemory(c.module);
    int64_t rows = 0;
    bool sound = false;
    // The heard player's clock drives the loop and both players step one tick at a time. Comparing
    // `start` first catches any difference in length carried over from earlier ticks.
    while (heard.Rendered() < c.samples) {
      const ModulePlayer::Tick a = heard.RenderTick();
      const ModulePlayer::Tick b = unheard.RenderTick();
      ASSERT_EQ(b.start, a.start) << c.name;
      ASSERT_EQ(b.samples, a.samples) << c.name << " at " << a.start;
      ASSERT_EQ(b.row_start, a.row_start) << c.name << " at " << a.start;
      ASSERT_EQ(b.position, a.position) << c.name << " at " << a.start;
      ASSERT_EQ(b.row, a.row) << c.name << " at " << a.start;
      ASSERT_EQ(b.pcm, nullptr);
      rows += a.row_start;
      // Two values per sample, left and right; the scan stops for good at the first nonzero one.
      // Without this check, two silent players would pass the comparison.
      for (int i = 0; i < 2 * a.samples && !sound; ++i) sound = a.pcm[i] != 0;
    }
    // More than 64 rows means that the comparison went past the first pattern.
    EXPECT_GT(rows, 64) << c.name;
    EXPECT_TRUE(sound) << c.name << ": the heard player was silent";
  }
}
