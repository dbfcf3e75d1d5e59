// SPDX-License-Identifier: GPL-3.0-or-later
// The module the composer writes: the committed file, its form, its samples, and what
// libxmp (the demo's player) and libopenmpt make of it, cell by cell and row by row.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loudness.h"
#include "score.h"

namespace {

using compose::Cell;
using compose::Module;

// The composed song is checked from three sides: against the committed file, against limits on its
// form and sample loops, and through two independent players that must read back the same cells
// and start the rows at the same times. Composed() and File() build the module and its bytes once
// and share them with every test. RunXmp() renders one full pass, also once, and both the timing
// test and the loudness test work on that recording. Times are counted in stereo frames at 44100
// Hz, so a row is a whole number of frames.
constexpr int kRate = 44100;
// A tick is 2.5 / tempo seconds: 44100 · 5 / 250 = 882 frames with no remainder, and six ticks
// make 5292. The exact division is what lets row starts be compared for equality.
constexpr int kRowFrames = 6 * (kRate * 5 / (2 * 125));  // speed 6, tempo 125: 5292
constexpr int kTotalRows = compose::kPositions * compose::kRows;

const Module& Composed() {
  static const Module m = compose::ComposeModule();
  return m;
}
const std::vector<uint8_t>& File() {
  static const std::vector<uint8_t> f = compose::WriteS3m(Composed());
  return f;
}

// The defaulted comparison lets whole lists of row starts be compared in one check.
struct RowStart {
  int order, row;
  long frame;
  bool operator==(const RowStart&) const = default;
};

// One pass through the song with libxmp, as the demo plays it: 44100 Hz, default
// settings, a tick at a time.
struct XmpRun {
  std::vector<RowStart> rows;
  // Interleaved stereo, so a frame is two entries and the frame count is half the size.
  std::vector<int16_t> pcm;
  long stop = 0;  // frame where the demo stops the music: position 21, row 50
};
const XmpRun& RunXmp() {
  static const XmpRun run = [] {
    XmpRun r;
    xmp_context ctx = xmp_create_context();
    std::vector<uint8_t> bytes = File();
    EXPECT_EQ(xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())), 0);
    EXPECT_EQ(xmp_start_player(ctx, kRate, 0), 0);
    long cum = 0;
    xmp_frame_info fi;
    while (xmp_play_frame(ctx) == 0) {
      xmp_get_frame_info(ctx, &fi);
      // libxmp goes round again at the end of the song. Leaving before this tick is stored keeps
      // the recording to exactly one pass.
      if (fi.loop_count > 0) break;
      // Frame 0 is the first tick of a row. Its start is noted before the tick's own length is
      // added to the running total.
      if (fi.frame == 0) {
        r.rows.push_back({fi.pos, fi.row, cum});
        if (fi.pos == 21 && fi.row == 50) r.stop = cum;
      }
      const int16_t* b = static_cast<const int16_t*>(fi.buffer);
      // The buffer size is in bytes: half of it is the number of 16-bit values, a quarter the
      // number of stereo frames.
      r.pcm.insert(r.pcm.end(), b, b + fi.buffer_size / 2);
      cum += fi.buffer_size / 4;
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return r;
  }();
  return run;
}

TEST(ComposedModule, CommittedFileIsWhatTheComposerWrites) {
  std::ifstream f(FC_COMMITTED_MODULE, std::ios::binary);
  ASSERT_TRUE(f) << FC_COMMITTED_MODULE << " is missing: run the music-asset target";
  const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(f)), {});
  // The size is compared first, so a length mismatch is reported with both numbers; the contents
  // are then compared as a single yes or no.
  ASSERT_EQ(committed.size(), File().size()) << "data/cfire.s3m is stale: rebuild the music-asset target";
  EXPECT_TRUE(committed == File()) << "data/cfire.s3m is stale: rebuild the music-asset target";
}

TEST(ComposedModule, FormLetsEveryCueFallOnItsRow) {
  const Module& m = Composed();
  struct Bound {
    const char* what;
    long value, low, high;
  };
  // The minimum starts far above any allowed rate and the maxima at 0, so the first sample
  // replaces them. With no samples the bounds below would fail.
  long longest = 0, slowest = 1 << 30, fastest = 0;
  for (const compose::Sample& s : m.samples) {
    // Samples are 16-bit, so the length in bytes is twice the number of values; the limit of 63999
    // allows 31999 of them.
    longest = std::max<long>(longest, static_cast<long>(s.pcm.size() * 2));
    slowest = std::min<long>(slowest, s.c2spd);
    fastest = std::max<long>(fastest, s.c2spd);
  }
  const Bound bounds[] = {
      {"orders", static_cast<long>(m.orders.size()), 22, 22},
      {"channels", static_cast<long>(m.pans.size()), 8, 16},
      {"instruments", static_cast<long>(m.samples.size()), 10, 16},
      {"speed", m.speed, 6, 6},
      {"tempo", m.tempo, 125, 125},
      {"bytes in the longest sample", longest, 1, 63999},
      {"slowest sample rate", slowest, 22050, 65535},
      {"fastest sample rate", fastest, 22050, 65535},
      {"bytes in the file", static_cast<long>(File().size()), 1, 2 * 1024 * 1024 - 1},
  };
  for (const Bound& b : bounds) {
    EXPECT_GE(b.value, b.low) << b.what;
    EXPECT_LE(b.value, b.high) << b.what;
  }
  // Nothing in the patterns may move the song off its grid.
  const std::string forbidden = "ABCT";  // speed, jump, break, tempo
  for (size_t p = 0; p < m.patterns.size(); ++p)
    for (int r = 0; r < compose::kRows; ++r)
      for (int c = 0; c < m.patterns[p].channels; ++c) {
        const Cell& cell = m.patterns[p].At(r, c);
        if (cell.command) {
          // Commands are numbered from 1 for A, and 0 means none. The four letters are the ones
          // that change speed, tempo or the order of rows; any of them would move the later cues
          // off the fixed row length.
          EXPECT_EQ(forbidden.find(static_cast<char>('A' + cell.command - 1)), std::string::npos)
              << "pattern " << p << " row " << r << " channel " << c;
        }
      }
}

TEST(ComposedModule, SampleLoopsJoinWithoutAClick) {
  // At the loop's seam the wave must move no more sharply than anywhere inside the loop.
  int looped = 0;
  for (const compose::Sample& s : Composed().samples) {
    if (!s.looped) continue;
    ++looped;
    // At least three values are needed in the loop, or the scan below would never run and both
    // limits would stay at 0.
    ASSERT_LT(s.loop_start + 2, s.loop_end) << s.name;
    ASSERT_LE(s.loop_end, s.pcm.size()) << s.name;
    auto at = [&](long i) { return static_cast<long>(s.pcm[static_cast<size_t>(i)]); };
    long step = 0, bend = 0;
    // The step is the change between neighbours and the bend is the change of that change. The
    // scan starts two values in because the bend looks back two places, so it stays wholly inside
    // the loop.
    for (long i = s.loop_start + 2; i < static_cast<long>(s.loop_end); ++i) {
      step = std::max(step, std::labs(at(i) - at(i - 1)));
      bend = std::max(bend, std::labs(at(i) - 2 * at(i - 1) + at(i - 2)));
    }
    // The loop end is exclusive: the value played after e − 1 is the one at b.
    const long e = s.loop_end, b = s.loop_start;
    EXPECT_LE(std::labs(at(b) - at(e - 1)), step) << s.name;
    // Two groups of three values straddle the seam: e − 2, e − 1, b and e − 1, b, b + 1. Both have
    // to be checked, since a kink can sit on either side.
    EXPECT_LE(std::labs(at(b) - 2 * at(e - 1) + at(e - 2)), bend) << s.name;
    EXPECT_LE(std::labs(at(b + 1) - 2 * at(b) + at(e - 1)), bend) << s.name;
  }
  EXPECT_GE(looped, 5);  // swell, basses, pad, choir, whistle
}

TEST(ComposedModule, LibxmpReadsBackEveryCellAndSample) {
  xmp_context ctx = xmp_create_context();
  std::vector<uint8_t> bytes = File();
  ASSERT_EQ(xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())), 0);
  xmp_module_info info;
  xmp_get_module_info(ctx, &info);
  const xmp_module& x = *info.mod;
  const Module& m = Composed();
  ASSERT_EQ(x.chn, static_cast<int>(m.pans.size()));
  ASSERT_EQ(x.pat, static_cast<int>(m.patterns.size()));
  // The order list is compared entry by entry, as the demo's cues count in positions of this list.
  for (size_t o = 0; o < m.orders.size(); ++o) EXPECT_EQ(x.xxo[o], m.orders[o]) << "order " << o;
  long mismatches = 0;
  for (int p = 0; p < x.pat; ++p)
    for (int c = 0; c < x.chn; ++c)
      for (int r = 0; r < compose::kRows; ++r) {
        // libxmp keeps one track per channel; a pattern holds the track numbers, so a cell is
        // reached through the pattern's index.
        const xmp_event& e = x.xxt[x.xxp[p]->index[c]]->event[r];
        const Cell& want = m.patterns[static_cast<size_t>(p)].At(r, c);
        int note = 0;  // libxmp: 0 none, octave*12 + semitone + 13, XMP_KEY_OFF for ^^
        // A note byte has the octave in its high four bits and the semitone in the low four: 0x45
        // is octave 4, semitone 5, which libxmp reports as 48 + 5 + 13 = 66.
        if (want.note == compose::kNoteCut) note = XMP_KEY_OFF;
        else if (want.note != compose::kNoNote) note = 12 * (want.note >> 4) + (want.note & 15) + 13;
        // libxmp uses 0 for no volume, so a real volume is stored one higher, and volume 0 reads
        // back as 1.
        const int vol = want.volume == compose::kNoVolume ? 0 : want.volume + 1;
        int fxt = 0;
        // Vibrato is the one command with a known translation here. A composer that starts using
        // another command needs a new case, or this test fails at that cell.
        if (want.command == 'H' - 'A' + 1) fxt = 4;  // FX_VIBRATO
        else if (want.command) ADD_FAILURE() << "the test does not know command " << int(want.command);
        const bool same = e.note == note && e.ins == want.instrument && e.vol == vol && e.fxt == fxt &&
                          e.fxp == (want.command ? want.param : 0);
        // Every wrong cell is counted, but only the first five are described, so a systematic
        // shift does not flood the log.
        if (!same && ++mismatches <= 5)
          ADD_FAILURE() << "libxmp pattern " << p << " row " << r << " channel " << c << ": note " << int(e.note)
                        << "/" << note << " ins " << int(e.ins) << "/" << int(want.instrument) << " vol "
                        << int(e.vol) << "/" << vol;
      }
  EXPECT_EQ(mismatches, 0);
  ASSERT_EQ(x.smp, static_cast<int>(m.samples.size()));
  for (int i = 0; i < x.smp; ++i) {
    const compose::Sample& s = m.samples[static_cast<size_t>(i)];
    const xmp_sample& xs = x.xxs[i];
    ASSERT_EQ(xs.len, static_cast<int>(s.pcm.size())) << s.name;
    EXPECT_TRUE(xs.flg & XMP_SAMPLE_16BIT) << s.name;
    EXPECT_EQ((xs.flg & XMP_SAMPLE_LOOP) != 0, s.looped) << s.name;
    if (s.looped) {
      EXPECT_EQ(xs.lps, static_cast<int>(s.loop_start)) << s.name;
      EXPECT_EQ(xs.lpe, static_cast<int>(s.loop_end)) << s.name;
    }
    // The loaded data is a byte pointer; it is read as 16-bit values after the flag check above.
    const int16_t* data = reinterpret_cast<const int16_t*>(xs.data);
    EXPECT_TRUE(std::equal(s.pcm.begin(), s.pcm.end(), data)) << s.name << ": sample data differs";
  }
  xmp_release_module(ctx);
  xmp_free_context(ctx);
}

TEST(ComposedModule, LibopenmptReadsBackEveryCellWithoutWarnings) {
  std::vector<std::string> warnings;
  // The C callback cannot capture, so the list of warnings travels through the user pointer.
  auto log = [](const char* message, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(message); };
  openmpt_module* om = openmpt_module_create_from_memory2(File().data(), File().size(), log, &warnings, nullptr,
                                                          nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(om, nullptr);
  for (const std::string& w : warnings) ADD_FAILURE() << "libopenmpt: " << w;
  for (const char* key : {"tracker", "warnings"}) {
    const char* v = openmpt_module_get_metadata(om, key);
    // The metadata call may return null, and the text is copied before the library's string is
    // freed.
    const std::string value = v ? v : "";
    openmpt_free_string(v);
    if (std::string(key) == "tracker") EXPECT_EQ(value.rfind("Scream Tracker 3.20", 0), 0u) << value;
    else EXPECT_EQ(value, "");
  }
  const Module& m = Composed();
  ASSERT_EQ(openmpt_module_get_num_orders(om), static_cast<int>(m.orders.size()));
  for (size_t o = 0; o < m.orders.size(); ++o)
    EXPECT_EQ(openmpt_module_get_order_pattern(om, static_cast<int>(o)), m.orders[o]) << "order " << o;
  long mismatches = 0;
  for (size_t p = 0; p < m.patterns.size(); ++p)
    for (int c = 0; c < static_cast<int>(m.pans.size()); ++c)
      for (int r = 0; r < compose::kRows; ++r) {
        const Cell& want = m.patterns[p].At(r, c);
        const int pi = static_cast<int>(p);
        auto get = [&](int what) { return openmpt_module_get_pattern_row_channel_command(om, pi, r, c, what); };
        int note = 0;  // OpenMPT: 0 none, 254 note cut, C-4 of the file = 61
        // OpenMPT counts octaves from one lower: 0x40 gives 12 · 5 + 0 + 1 = 61. Its note cut is
        // 254, not libxmp's key-off value.
        if (want.note == compose::kNoteCut) note = 254;
        else if (want.note != compose::kNoNote) note = 12 * ((want.note >> 4) + 1) + (want.note & 15) + 1;
        // Volume 0 is a real setting, so presence is checked through the volume effect, 1 when set
        // and 0 when absent, apart from the value itself.
        const bool has_vol = want.volume != compose::kNoVolume;
        const char* fx = openmpt_module_format_pattern_row_channel_command(om, pi, r, c, OPENMPT_MODULE_COMMAND_EFFECT);
        const std::string letter = want.command ? std::string(1, static_cast<char>('A' + want.command - 1)) : ".";
        // The formatted effect text is compared here, and it has to stay allocated until this
        // expression is done.
        const bool same = get(OPENMPT_MODULE_COMMAND_NOTE) == note &&
                          get(OPENMPT_MODULE_COMMAND_INSTRUMENT) == want.instrument &&
                          get(OPENMPT_MODULE_COMMAND_VOLUMEEFFECT) == (has_vol ? 1 : 0) &&
                          get(OPENMPT_MODULE_COMMAND_VOLUME) == (has_vol ? want.volume : 0) && letter == fx &&
                          get(OPENMPT_MODULE_COMMAND_PARAMETER) == (want.command ? want.param : 0);
        openmpt_free_string(fx);
        if (!same && ++mismatches <= 5)
          ADD_FAILURE() << "libopenmpt pattern " << p << " row " << r << " channel " << c;
      }
  EXPECT_EQ(mismatches, 0);
  openmpt_module_destroy(om);
}

TEST(ComposedModule, BothPlayersStartEveryRowOnTheTempoGrid) {
  std::vector<RowStart> expected;
  // Row k starts at k · 5292 whatever the patterns contain. With 64 rows to a pattern, k = 70 is
  // order 1, row 6, at frame 370440.
  for (int k = 0; k < kTotalRows; ++k) expected.push_back({k / compose::kRows, k % compose::kRows, static_cast<long>(k) * kRowFrames});

  const XmpRun& x = RunXmp();
  EXPECT_EQ(x.rows, expected) << "libxmp";
  EXPECT_EQ(static_cast<long>(x.pcm.size() / 2), static_cast<long>(kTotalRows) * kRowFrames);

  openmpt_module* om = openmpt_module_create_from_memory2(File().data(), File().size(), nullptr, nullptr, nullptr,
                                                          nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(om, nullptr);
  // Makes the read return 0 at the end of the song, which is the normal way out of the loop below.
  openmpt_module_ctl_set_text(om, "play.at_end", "stop");
  std::vector<RowStart> rows;
  int16_t frame[2];
  int order = -1, row = -1;
  // The extra 64 rows bound the loop if the song fails to end; the surplus row starts would then
  // make the comparison fail.
  for (long i = 0; i < static_cast<long>(kTotalRows + 64) * kRowFrames; ++i) {
    // One frame is read at a time, so a change of row is dated to the exact frame. Larger blocks
    // would blur it to the block size.
    if (openmpt_module_read_interleaved_stereo(om, kRate, 1, frame) == 0) break;
    const int o = openmpt_module_get_current_order(om), r = openmpt_module_get_current_row(om);
    // Order and row start at −1, so the very first frame counts as a change and row 0 is recorded.
    if (o != order || r != row) rows.push_back({o, r, i});
    order = o;
    row = r;
  }
  openmpt_module_destroy(om);
  EXPECT_EQ(rows, expected) << "libopenmpt";
}

TEST(ComposedModule, MixIsCleanAndFollowsTheScenes) {
  const XmpRun& x = RunXmp();
  ASSERT_GT(x.stop, 0);
  // Turns a range of positions into frame limits. The last position is cut where the demo stops
  // the music, so sound that is not heard in the demo does not count.
  auto span = [&](int first, int last) {  // positions first..last
    const size_t a = static_cast<size_t>(first) * compose::kRows * kRowFrames;
    const size_t b = std::min<size_t>(static_cast<size_t>(last + 1) * compose::kRows * kRowFrames,
                                      last == 21 ? static_cast<size_t>(x.stop) : SIZE_MAX);
    return compose::Measure(x.pcm, kRate, a, b);
  };
  const compose::Loudness all = compose::Measure(x.pcm, kRate, 0, static_cast<size_t>(x.stop));
  EXPECT_LE(all.peak_dbfs, -1.0);
  // The whole heard part has to lie between −17 and −15 LUFS, with its peak at least 1 dB below
  // full scale.
  EXPECT_NEAR(all.integrated_lufs, -16.0, 1.0);

  // Positions 17..20 are measured as one span and serve as the reference for all the checks that
  // follow.
  const double climax = span(17, 20).integrated_lufs;
  struct Quiet {
    int first, last;
    double below_climax;  // LU under the climax at the least
  };
  const Quiet quiet[] = {{0, 2, 6}, {7, 8, 6}, {15, 16, 6}, {21, 21, 6}};
  // The margins are relative: with a climax at −13 LUFS, a quiet span may reach −19 at most.
  // Changing the overall level leaves these checks as they are.
  for (const Quiet& q : quiet)
    EXPECT_LE(span(q.first, q.last).integrated_lufs, climax - q.below_climax)
        << "positions " << q.first << ".." << q.last;
  // Each position outside the climax is also measured alone, so a short loud passage cannot hide
  // in the average of a longer span.
  for (int p = 0; p < 17; ++p) EXPECT_LT(span(p, p).integrated_lufs, climax - 0.5) << "position " << p;
  EXPECT_LT(span(21, 21).integrated_lufs, climax - 0.5);
}

}  // namespace
