// SPDX-License-Identifier: GPL-3.0-or-later
// music-render: plays a module through libxmp as the demo does (44100 Hz, 16-bit
// stereo, default player settings) and reports loudness by song position.
// Usage: music-render MODULE.s3m [OUT.wav] [SOLO-CHANNEL]
#include <xmp.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "loudness.h"
#include "output/capture.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODULE.s3m [OUT.wav]\n", argv[0]);
    return 2;
  }
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module(ctx, argv[1]) != 0 || xmp_start_player(ctx, 44100, 0) != 0) {
    std::fprintf(stderr, "music-render: cannot play %s\n", argv[1]);
    return 1;
  }
  if (argc > 3) {  // hear one channel alone, to balance the mix
    const int solo = std::atoi(argv[3]);
    for (int c = 0; c < 64; ++c) xmp_channel_mute(ctx, c, c != solo);
  }
  std::vector<int16_t> pcm;
  std::vector<size_t> position_start;
  size_t frames = 0, stop = 0;
  xmp_frame_info fi;
  while (xmp_play_frame(ctx) == 0) {
    xmp_get_frame_info(ctx, &fi);
    if (fi.loop_count > 0) break;
    if (fi.frame == 0 && fi.row == 0) position_start.push_back(frames);
    if (fi.frame == 0 && fi.pos == 21 && fi.row == 50) stop = frames;  // where the demo stops
    const int16_t* b = static_cast<const int16_t*>(fi.buffer);
    pcm.insert(pcm.end(), b, b + fi.buffer_size / 2);
    frames += static_cast<size_t>(fi.buffer_size / 4);
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  if (!stop) stop = frames;
  position_start.push_back(frames);
  for (size_t p = 0; p + 1 < position_start.size(); ++p) {
    const compose::Loudness l = compose::Measure(pcm, 44100, position_start[p], position_start[p + 1]);
    size_t at = position_start[p];
    int top = 0;
    for (size_t i = position_start[p]; i < position_start[p + 1]; ++i)
      for (int c = 0; c < 2; ++c)
        if (std::abs(pcm[2 * i + c]) > top) top = std::abs(pcm[2 * i + c]), at = i;
    std::printf("position %2zu  %6.1f LUFS  peak %6.1f dBFS at row %2zu\n", p, l.integrated_lufs, l.peak_dbfs,
                (at - position_start[p]) / 5292);
  }
  const compose::Loudness all = compose::Measure(pcm, 44100, 0, stop);
  std::printf("to 21.50     %6.1f LUFS  peak %6.1f dBFS  (%.2f s)\n", all.integrated_lufs, all.peak_dbfs, static_cast<double>(stop) / 44100.0);
  if (argc > 2 && argv[2][0]) {
    // The program's own writer: the same file as --wav gives.
    try {
      output::WavWriter wav(argv[2]);
      wav.OnAudio(pcm.data(), stop);
      wav.Close();
    } catch (const output::OutputError& e) {
      std::fprintf(stderr, "music-render: %s\n", e.what.c_str());
      return 1;
    }
  }
  return 0;
}
