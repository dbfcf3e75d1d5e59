// SPDX-License-Identifier: GPL-3.0-or-later
// The font sheet: a bold display face with an insular flavour, each glyph built from
// ellipses and polygons on a 30 x 21 design box, filled at 4x4 samples a pixel and
// shaded with a bevel in indexes 1..15 (gold to white, lit from the upper left).
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "canvas.h"
#include "paint.h"
#include "text/font.h"

namespace paint {

// Paints the font sheet: each character is described as a union of shapes, sampled on a fine grid,
// given a bevel and written into its cell as palette indexes. Glyphs builds the shapes, with Glyph
// storing them as point tests that Inside evaluates. DrawGlyphCell samples one glyph, derives a
// height from the distance to its outline, lights it and averages down to pixels. PaintFontSheet
// sets the gold palette and walks this table, whose rows must match text::kSheetRows in order and
// whose characters each need an entry in Glyphs.
const char* const kSheetCharacters[6] = {"abcdefgh", "jklmnopq", "rstuvwxy",
                                         "zi-/.,?!", "01234567", "89"};

namespace {

struct Pt {
  float x, y;
};

using Test = std::function<bool(float, float)>;

// A glyph is a union of parts; each part is one shape less the cuts made right after it.
class Glyph {
 public:
  Glyph& Ell(float cx, float cy, float rx, float ry) {
    parts_.push_back({EllTest(cx, cy, rx, ry), {}});
    return *this;
  }
  // An elliptical ring: strokes tx thick at the sides, ty at top and bottom.
  Glyph& Ring(float cx, float cy, float rx, float ry, float tx, float ty) {
    // The hole is a cut belonging to this part, so later parts may still paint inside it. For 'o'
    // the outer radii 14.5 and 10.5 less 6.5 and 4 leave a hole of radii 8 and 6.5.
    parts_.push_back({EllTest(cx, cy, rx, ry), {EllTest(cx, cy, rx - tx, ry - ty)}});
    return *this;
  }
  Glyph& Poly(std::vector<Pt> p) {
    parts_.push_back({PolyTest(std::move(p)), {}});
    return *this;
  }
  Glyph& Rect(float x0, float y0, float x1, float y1) { return Poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }
  // Cuts a rectangle out of the last part only.
  Glyph& Cut(float x0, float y0, float x1, float y1) {
    // Needs a part to cut, so it must follow a shape call. Several cuts in a row add up on the
    // same part, and after Ring they join the hole.
    parts_.back().cuts.push_back(PolyTest({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}));
    return *this;
  }
  // A stroke from a to b, w wide across its direction.
  Glyph& Stroke(Pt a, Pt b, float w) {
    float dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
    // Half the width along the normal to the stroke. From (0, 0) to (0, 10) with w = 6 the normal
    // offset is (-3, 0), giving a bar from x = -3 to 3. The two ends must differ, since the length
    // divides.
    float nx = -dy / l * w / 2, ny = dx / l * w / 2;
    return Poly({{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}});
  }
  // The insular wedge on top of a stem from x0 to x1, and the spread foot under one.
  Glyph& Wedge(float x0, float x1, float top) {
    // Overhangs 3.5 to the left and 0.5 to the right: a stem from 2 to 8 gets a top edge from -1.5
    // to 8.5. The part left of 0 falls in the cell's margin.
    return Poly({{x0 - 3.5f, top}, {x1 + 0.5f, top}, {x1, top + 3}, {x0, top + 6}});
  }
  Glyph& Foot(float x0, float x1) { return Poly({{x0 - 2.5f, 21}, {x1 + 2.5f, 21}, {x1, 17.5f}, {x0, 17.5f}}); }
  // A small diamond, for dots.
  Glyph& Dot(float cx, float cy, float rx, float ry) {
    return Poly({{cx, cy - ry}, {cx + rx, cy}, {cx, cy + ry}, {cx - rx, cy}});
  }

  // A cut hides a point from its own part only; the search goes on, and any later part that covers
  // the point still makes it solid.
  bool Inside(float x, float y) const {
    for (const Part& p : parts_) {
      if (!p.shape(x, y)) continue;
      bool cut = false;
      for (const Test& c : p.cuts) cut = cut || c(x, y);
      if (!cut) return true;
    }
    return false;
  }

 private:
  struct Part {
    Test shape;
    std::vector<Test> cuts;
  };
  static Test EllTest(float cx, float cy, float rx, float ry) {
    // Captures by value, because the test is stored in the glyph and outlives these parameters.
    return [=](float x, float y) {
      float u = (x - cx) / rx, v = (y - cy) / ry;
      return u * u + v * v <= 1;
    };
  }
  static Test PolyTest(std::vector<Pt> p) {
    return [p](float x, float y) {
      bool in = false;
      // Even-odd rule: each edge crossed to the right of the point flips the answer, so the
      // winding direction of the corners does not matter. j trails i and starts at the last
      // corner, which closes the outline.
      for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        // True only when the edge's ends lie on different sides of y, so the division below never
        // meets a horizontal edge.
        if ((p[i].y > y) != (p[j].y > y) &&
            x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
          in = !in;
      }
      return in;
    };
  }
  std::vector<Part> parts_;
};

std::map<char, Glyph> Glyphs() {
  std::map<char, Glyph> g;
  // Stems 6 wide, bowls 6.5 at the sides and 4 at top and bottom: bold enough that
  // every third row and column still meets each stroke.
  g['a'].Ring(13.5f, 13.5f, 12, 7.5f, 6, 3.8f).Rect(20, 3, 27, 21).Rect(4, 0, 27, 4)
      .Poly({{4, 0}, {9, 0}, {5, 7}, {1, 7}}).Foot(20, 27);
  g['b'].Rect(2, 0, 8, 21).Wedge(2, 8, 0).Ring(16, 13.5f, 12.5f, 7.5f, 6.5f, 3.8f);
  g['c'].Ring(15, 10.5f, 14, 10.5f, 6.5f, 4).Cut(17, 6.5f, 30, 14.5f)
      .Poly({{22, 0}, {29, 2}, {29, 8}, {24, 6.5f}});
  g['d'].Ring(13.5f, 13.5f, 12.5f, 7.5f, 6.5f, 3.8f).Rect(21, 0, 27, 21).Wedge(21, 27, 0).Foot(21, 27);
  g['e'].Ring(15, 10.5f, 14, 10.5f, 6.5f, 4).Cut(17, 12, 30, 16).Rect(3, 8.5f, 28, 12)
      .Poly({{24, 16}, {29, 14}, {29, 19}, {25, 19}});
  g['f'].Rect(5, 2, 11, 21).Foot(5, 11).Rect(5, 0, 27, 4).Ell(8, 4, 3, 4).Rect(23, 0, 28, 7)
      .Rect(0, 8.5f, 22, 12);
  // The second ring spans y 7 to 21, and the cut down to 14.5 leaves only its lower bow as the
  // tail.
  g['g'].Ring(13.5f, 7.5f, 12.5f, 7.5f, 6.5f, 3.8f).Rect(20, 0, 27, 15).Rect(20, 0, 29, 4)
      .Ring(13.5f, 14, 13.5f, 7, 6.5f, 3.6f).Cut(0, 0, 30, 14.5f);
  // The cut from y = 14 down turns the ring into an arch. The right leg is a separate part added
  // afterwards, so the cut does not touch it.
  g['h'].Rect(2, 0, 8, 21).Wedge(2, 8, 0).Foot(2, 8).Ring(17, 14, 11, 7.5f, 6, 4).Cut(0, 14, 30, 22)
      .Rect(22, 13, 28, 21).Foot(22, 28);
  g['i'].Rect(11.5f, 7, 18.5f, 21).Wedge(11.5f, 18.5f, 6.5f).Foot(11.5f, 18.5f).Dot(15, 2, 4.5f, 2.5f);
  g['j'].Rect(17, 6.5f, 23.5f, 14).Wedge(17, 23.5f, 6).Ring(12.5f, 13, 11, 8, 6.5f, 4).Cut(0, 0, 30, 13)
      .Cut(23.5f, 0, 30, 21).Dot(20, 2, 4.5f, 2.5f).Poly({{1, 14}, {7, 14}, {7, 17}, {1, 17}});
  g['k'].Rect(2, 0, 8, 21).Wedge(2, 8, 0).Foot(2, 8).Stroke({27, 2}, {8, 13}, 6).Stroke({12, 10}, {27, 20}, 7)
      .Rect(21, 17.5f, 30, 21);
  g['l'].Rect(8, 0, 14, 16).Wedge(8, 14, 0).Ring(17, 12, 9, 9, 6, 4).Cut(0, 0, 30, 12).Rect(20.5f, 11, 26, 16);
  // Two arches, spanning x 0.5 to 20 and 10 to 29.5, overlap where the middle leg stands. Each
  // needs its own cut, as a cut reaches one part only.
  g['m'].Rect(0.5f, 4, 6, 21).Wedge(0.5f, 6, 3).Ring(10.25f, 12, 9.75f, 12, 5.5f, 4).Cut(0, 12, 30, 22)
      .Ring(19.75f, 12, 9.75f, 12, 5.5f, 4).Cut(0, 12, 30, 22).Rect(12.5f, 8, 18, 21)
      .Rect(24, 8, 29.5f, 21).Foot(24, 29.5f);
  g['n'].Rect(2, 3, 8, 21).Wedge(2, 8, 2).Foot(2, 8).Ring(16, 12, 12, 12, 6, 4).Cut(0, 12, 30, 22)
      .Rect(22, 11, 28, 21).Foot(22, 28);
  g['o'].Ring(15, 10.5f, 14.5f, 10.5f, 6.5f, 4);
  g['p'].Ring(16, 7.5f, 12.5f, 7.5f, 6.5f, 3.8f).Rect(2, 0, 8, 21).Wedge(2, 8, 0).Foot(2, 8);
  g['q'].Ring(14, 7.5f, 12.5f, 7.5f, 6.5f, 3.8f).Rect(22, 0, 28, 21).Foot(22, 28);
  g['r'].Rect(2, 3, 8, 21).Wedge(2, 8, 2).Foot(2, 8).Ring(17, 11, 12, 11, 6, 4).Cut(0, 8, 30, 22)
      .Poly({{23, 6}, {29, 6}, {29, 10}, {25, 10}});
  // The upper ring loses its lower right quarter and the lower ring its upper left one; the bar at
  // y 8.6 to 12.4 joins what remains into one curve.
  g['s'].Ring(15, 5.9f, 13.5f, 5.9f, 6, 3.9f).Cut(16, 5.9f, 30, 12)
      .Ring(15, 15.1f, 13.5f, 5.9f, 6, 3.9f).Cut(0, 9, 14, 15.1f).Rect(10, 8.6f, 20, 12.4f)
      .Poly({{23, 2}, {29, 4}, {29, 7}, {23, 6.5f}}).Poly({{1, 14}, {7, 14.5f}, {7, 19}, {1, 17}});
  g['t'].Rect(0, 0, 30, 4).Poly({{0, 0}, {5, 0}, {1, 7}}).Poly({{25, 0}, {30, 0}, {29, 7}})
      .Ring(21, 12, 10.5f, 9, 6.5f, 4).Cut(21, 0, 30, 22).Cut(0, 0, 30, 12).Rect(10.5f, 4, 17, 12.5f)
      .Poly({{21, 17}, {28, 14}, {29, 19}, {21, 21}});
  g['u'].Rect(2, 0, 8, 10).Wedge(2, 8, 0).Ring(15, 9, 13, 12, 6, 4).Cut(0, 0, 30, 9)
      .Rect(22, 0, 28, 21).Wedge(22, 28, 0).Foot(22, 28);
  g['v'].Poly({{0, 0}, {8, 0}, {18.5f, 21}, {11.5f, 21}}).Poly({{23.5f, 0}, {30, 0}, {18.5f, 21}, {13, 21}});
  // Mirrors the build of 'm': two lower half rings, spanning 0.5 to 17.75 and 12.25 to 29.5, share
  // the short middle stem.
  g['w'].Rect(0.5f, 0, 6, 10.5f).Wedge(0.5f, 6, 0).Rect(12.25f, 4, 17.75f, 10.5f).Rect(24, 0, 29.5f, 10.5f)
      .Ring(9.125f, 10, 8.625f, 11, 5.5f, 4).Cut(0, 0, 30, 10).Ring(20.875f, 10, 8.625f, 11, 5.5f, 4)
      .Cut(0, 0, 30, 10);
  g['x'].Poly({{0, 0}, {8, 0}, {30, 21}, {22, 21}}).Poly({{23, 0}, {30, 0}, {7, 21}, {0, 21}});
  g['y'].Poly({{0, 0}, {8, 0}, {18, 12}, {12, 13}}).Poly({{23, 0}, {30, 0}, {18, 13}, {12, 12}})
      .Rect(12, 11, 18, 21).Foot(12, 18);
  g['z'].Rect(1, 0, 29, 4).Rect(1, 17, 29, 21).Poly({{22, 4}, {29, 4}, {8, 17}, {1, 17}})
      .Poly({{1, 0}, {5, 0}, {1, 6}}).Poly({{29, 21}, {25, 21}, {29, 15}});
  g['-'].Rect(3, 8.5f, 27, 12.5f).Poly({{3, 8.5f}, {0, 10.5f}, {3, 12.5f}}).Poly({{27, 8.5f}, {30, 10.5f}, {27, 12.5f}});
  g['/'].Poly({{21, 0}, {28, 0}, {9, 21}, {2, 21}});
  g['.'].Dot(15, 16.5f, 6.5f, 4.5f);
  // The tail's lowest corner at 22 lies below the 21 high design box, so its tip is never sampled.
  g[','].Dot(15, 13.5f, 6.5f, 4.5f).Poly({{12, 16}, {21, 14}, {12, 22}, {8, 21}});
  g['?'].Ring(15, 6.5f, 13, 6.5f, 6, 4).Cut(0, 6.5f, 30, 14).Poly({{2, 5}, {8, 5}, {8, 9}, {2, 8}})
      .Stroke({25, 5.5f}, {15, 11.5f}, 6).Rect(12, 10, 18, 13.5f).Dot(15, 18, 4.5f, 3);
  g['!'].Poly({{10.5f, 0}, {19.5f, 0}, {17, 13}, {13, 13}}).Dot(15, 18, 4.5f, 3);
  // The slanted bar across the hole is what sets the zero apart from the letter 'o', which is
  // otherwise only slightly wider.
  g['0'].Ring(15, 10.5f, 13.5f, 10.5f, 6.5f, 4).Poly({{18, 3}, {21, 5}, {12, 18}, {9, 16}});
  g['1'].Rect(12.5f, 0, 19, 21).Poly({{12.5f, 0}, {13, 5.5f}, {5, 8}, {5, 4}}).Rect(7, 17.5f, 25, 21);
  g['2'].Ring(15, 7, 13.5f, 7, 6.5f, 4).Cut(0, 7, 30, 14).Poly({{21.5f, 5}, {28.5f, 7}, {9, 17.5f}, {1, 17.5f}})
      .Rect(1, 17, 29, 21).Poly({{29, 21}, {25, 21}, {29, 14}});
  g['3'].Ring(14, 5.5f, 13, 5.5f, 6, 3.8f).Cut(0, 3.8f, 14, 12).Ring(14, 15.5f, 14, 5.5f, 6.5f, 3.8f)
      .Cut(0, 9.5f, 14, 17.2f).Rect(10, 8, 20, 11.7f);
  g['4'].Poly({{15, 0}, {22, 0}, {7, 13}, {1, 13}}).Rect(1, 12, 29, 16).Rect(17, 5, 23, 21).Foot(17, 23);
  g['5'].Rect(3, 0, 28, 4).Rect(3, 0, 9, 10).Ring(15, 14, 14, 7, 6.5f, 3.8f).Cut(0, 9, 8.5f, 16.5f);
  // The big ring spans x 1 to 33; cutting right of 15 and below 12 leaves its upper left quarter
  // as the stem that rises from the bowl.
  g['6'].Ring(15, 14, 14, 7, 6.5f, 3.8f).Ring(17, 12, 16, 12, 6.5f, 4).Cut(15, 0, 34, 22).Cut(0, 12, 34, 22)
      .Poly({{16, 0}, {27, 1}, {27, 4.5f}, {16, 4}});
  g['7'].Rect(1, 0, 29, 4).Poly({{22, 4}, {29, 4}, {16, 21}, {9, 21}}).Poly({{1, 0}, {5, 0}, {1, 7}});
  g['8'].Ring(15, 5.5f, 11.5f, 5.5f, 5.5f, 3.7f).Ring(15, 15.3f, 13.5f, 5.7f, 6.5f, 3.7f);
  // The counterpart of '6': cutting above 9 and left of 13 leaves the lower right quarter of a
  // ring that spans x -3 to 29.
  g['9'].Ring(15, 7, 14, 7, 6.5f, 3.8f).Ring(13, 9, 16, 12, 6.5f, 4).Cut(-4, 0, 30, 9).Cut(-4, 0, 13, 22)
      .Poly({{3, 17}, {14, 17}, {14, 21}, {3, 20}});
  return g;
}

constexpr int kSub = 4;  // samples a pixel, each way

// Gold to white, for indexes 1..15.
Rgb Gold(float t) {
  const Rgb stops[] = {{0.16f, 0.08f, 0.02f}, {0.45f, 0.26f, 0.05f}, {0.80f, 0.55f, 0.12f},
                       {0.97f, 0.78f, 0.30f}, {1.00f, 0.93f, 0.65f}, {1.00f, 1.00f, 0.96f}};
  float u = Clamp01(t) * 5;
  // Capped at 4 so that t = 1 blends fully to the last stop instead of reading past it. At t =
  // 0.5, u is 2.5 and the result lies halfway between the third and fourth stops.
  int i = std::min(4, static_cast<int>(u));
  return Mix(stops[i], stops[i + 1], u - static_cast<float>(i));
}

// One glyph into the sheet at the cell's top-left corner; `rows` is H + 1.
void DrawGlyphCell(const Glyph& g, frame::Page& sheet, int left, int top, int rows) {
  const int w = 38 * kSub, h = rows * kSub;
  // Only the height is scaled: the 21 design units stretch to the row's pixels, while a design
  // unit across is always one pixel.
  const float sy = 21.0f / static_cast<float>(rows);
  std::vector<uint8_t> in(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Samples are taken at their centres. The shift by 4 centres the 30 wide box in the 38 pixel
      // cell, and shapes that overhang by less than 4 still show.
      float dx = (static_cast<float>(x) + 0.5f) / kSub - 4, dy = (static_cast<float>(y) + 0.5f) / kSub * sy;
      in[size_t(y) * w + x] = g.Inside(dx, dy) ? 1 : 0;
    }
  }
  // Distance to the outline (chamfer 3-4, in samples), for the bevel.
  const int kInf = 1 << 20;
  std::vector<int> d(in.size());
  for (size_t i = 0; i < in.size(); ++i) d[i] = in[i] ? kInf : 0;
  // Beyond the cell counts as outside, so a glyph that touches the cell's border gets a bevel
  // there too.
  auto at = [&](int x, int y) { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : d[size_t(y) * w + x]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int& v = d[size_t(y) * w + x];
      if (!v) continue;
      // The forward pass uses only neighbours above and to the left, already final for this pass.
      // Steps cost 3 straight and 4 diagonal, close to the true ratio of 1 to 1.41.
      v = std::min({v, at(x - 1, y) + 3, at(x, y - 1) + 3, at(x - 1, y - 1) + 4, at(x + 1, y - 1) + 4});
    }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      int& v = d[size_t(y) * w + x];
      if (!v) continue;
      // The backward pass must come second and run in reverse, carrying distances in from the
      // right and bottom edges; the smaller of both passes remains.
      v = std::min({v, at(x + 1, y) + 3, at(x, y + 1) + 3, at(x + 1, y + 1) + 4, at(x - 1, y + 1) + 4});
    }
  // 2.3 pixels of 4 samples at 3 units each make 27.6. Deeper samples have height 1 and form the
  // flat face.
  const float bevel = 2.3f * kSub * 3;  // in chamfer units
  auto height = [&](int x, int y) { return std::min(1.0f, static_cast<float>(at(x, y)) / bevel); };
  std::vector<float> shade(in.size(), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!in[size_t(y) * w + x]) continue;
      float hx = height(x + 1, y) - height(x - 1, y), hy = height(x, y + 1) - height(x, y - 1);
      float hv = height(x, y);
      // Rising toward the inside; a slope that faces the upper left catches the light.
      float light = (hx + hy) * 0.7071f * (bevel / 6.0f);
      // The flat face darkens evenly from 0.62 at the top to about 0.40 at the bottom.
      float face = 0.62f - 0.22f * (static_cast<float>(y) / static_cast<float>(h));
      shade[size_t(y) * w + x] = hv >= 1 ? face : Clamp01(0.5f + 0.55f * light);
    }
  }
  for (int py = 0; py < rows; ++py) {
    for (int px = 0; px < 38; ++px) {
      float cov = 0, sum = 0;
      for (int j = 0; j < kSub; ++j)
        for (int i = 0; i < kSub; ++i) {
          size_t k = size_t(py * kSub + j) * w + px * kSub + i;
          cov += in[k];
          sum += shade[k];
        }
      cov /= kSub * kSub;
      // Of 16 samples at least 5 must be covered (0.3125). Thinner pixels are skipped and keep
      // what the sheet already holds.
      if (cov < 0.3f) continue;
      // Divides by the covered samples only, so the empty part of an edge pixel does not darken
      // it.
      float v = sum / (cov * kSub * kSub);
      if (cov < 0.5f) v *= cov;  // a soft edge: dimmer
      // Maps 0..1 to 1..15, so even the darkest glyph pixel differs from an untouched index 0.
      int index = 1 + static_cast<int>(std::lround(Clamp01(v) * 14));
      sheet[size_t(top + py) * 320 + left + px] = static_cast<uint8_t>(index);
    }
  }
}

}  // namespace

dpf::IndexedPicture PaintFontSheet() {
  dpf::IndexedPicture p;
  // Index 1 takes the start of the gold ramp and 15 its end. The remaining entries, 0 included,
  // stay black.
  for (int i = 1; i <= 15; ++i) {
    Rgb c = Gold(static_cast<float>(i - 1) / 14.0f);
    p.palette[size_t(3 * i)] = static_cast<uint8_t>(std::lround(c.r * 63));
    p.palette[size_t(3 * i + 1)] = static_cast<uint8_t>(std::lround(c.g * 63));
    p.palette[size_t(3 * i + 2)] = static_cast<uint8_t>(std::lround(c.b * 63));
  }
  const std::map<char, Glyph> glyphs = Glyphs();
  for (int row = 0; row < 6; ++row) {
    const text::SheetRow& r = text::kSheetRows[row];
    // Stops at the string's terminator, so a row may be short: the last one fills two cells. A
    // full row of eight takes 8 * 38 = 304 of the 320 pixels.
    for (int cell = 0; kSheetCharacters[row][cell]; ++cell) {
      // The map is const, so at() is needed; it throws for a character without a glyph rather than
      // drawing an empty cell.
      DrawGlyphCell(glyphs.at(kSheetCharacters[row][cell]), p.pixels, 38 * cell, r.top, r.last + 1);
    }
  }
  return p;
}

}  // namespace paint
