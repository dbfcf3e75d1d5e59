// SPDX-License-Identifier: GPL-3.0-or-later
// The look of a VGA monitor of the time, as both the window's shader and the recorder
// draw it. Mode 0x13 is double-scanned: each of the 200 lines is drawn twice, so the
// tube shows 400 lines, each a soft beam with a thin dark gap to the next; bright lines
// swell and close the gap. Across a line the spot is soft too; a faint aperture grille
// and a little glow around bright areas finish it. Worked in linear light.
#pragma once

namespace platform::crt {

inline constexpr int kTubeLines = 400;
inline constexpr double kGamma = 2.2;
// Beam height (the Gaussian's sigma) in tube lines, for a dark and a full line.
inline constexpr double kBeamDark = 0.26;
inline constexpr double kBeamBright = 0.42;
// Horizontal spot, sigma in source pixels.
inline constexpr double kSpot = 0.40;
// How much the grille dims the two other colours of each stripe.
inline constexpr double kMask = 0.12;
// Glow: share of the light above kGlowFrom, spread with sigma kGlowSpread source pixels.
inline constexpr double kGlow = 0.18;
inline constexpr double kGlowFrom = 0.45;
inline constexpr double kGlowSpread = 1.6;

// Below 3x vertical the tube lines are under 1.5 pixels apart: they would only blur or
// alias, so the picture steps down to plain sharp scaling.
inline bool Applies(int out_height) { return out_height >= 3 * 200; }

// Where tube line j's centre falls, in output rows from the top (row r's centre is
// r + 0.5). At a whole number of rows per line an even count would put the centre on a
// row boundary and blur the line over two rows: it moves up half a row.
inline double LineCentre(int j, int out_height) {
  double p = static_cast<double>(out_height) / kTubeLines;
  int whole = static_cast<int>(p + 0.5);
  return (j + 0.5) * p - (whole % 2 == 0 ? 0.5 : 0.0);
}

}  // namespace platform::crt
