// SPDX-License-Identifier: GPL-3.0-or-later
#include "canvas.h"

#include <algorithm>
#include <numeric>

namespace paint {

// Supplies repeatable noise, shrinks supersampled canvases to 320x200 and turns float pictures
// into indexed ones. Hash gives each lattice point a fixed value, Noise blends the four around a
// position, and Fbm sums several scales of it. Colour pictures go through Reduce and then
// Quantize, while brightness pictures go through FromLevels. Settle254 works on a finished indexed
// picture and rearranges it so that index 254 can be written. There is no shared state: results
// depend on the arguments alone.
uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
  // The casts to unsigned make negative coordinates wrap in a defined way, so lattice points left
  // of or above zero hash as well as others.
  uint32_t h = seed * 0x9E3779B9u ^ static_cast<uint32_t>(x) * 0x85EBCA6Bu ^
               static_cast<uint32_t>(y) * 0xC2B2AE35u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

float Noise(float x, float y, uint32_t seed) {
  // floor, not a cast, picks the cell: x = -0.25 belongs to cell -1 with tx = 0.75, where
  // truncation would give cell 0 and a negative fraction.
  float fx = std::floor(x), fy = std::floor(y);
  int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  float tx = x - fx, ty = y - fy;
  // The curve has zero slope at 0 and 1, so neighbouring cells meet without a visible crease.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  float a = Hash01(ix, iy, seed), b = Hash01(ix + 1, iy, seed);
  float c = Hash01(ix, iy + 1, seed), d = Hash01(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

float Fbm(float x, float y, int octaves, uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    // Each octave gets its own seed; with a shared one the scales would repeat the same lattice
    // values.
    sum += amp * Noise(x, y, seed + static_cast<uint32_t>(o) * 101u);
    norm += amp;
    x *= 2.03f, y *= 2.03f, amp *= 0.5f;
  }
  // Dividing by the summed weights keeps the result in 0..1: three octaves weigh 0.5 + 0.25 +
  // 0.125 = 0.875. At least one octave is required, or this is 0 / 0.
  return sum / norm;
}

std::vector<Rgb> Reduce(const Canvas& c) {
  std::vector<Rgb> out(64000);
  const float k = 1.0f / static_cast<float>(c.s * c.s);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      Rgb sum;
      for (int j = 0; j < c.s; ++j)
        for (int i = 0; i < c.s; ++i) sum = sum + c.px[size_t(y * c.s + j) * c.w + x * c.s + i];
      out[size_t(y) * 320 + x] = sum * k;
    }
  }
  return out;
}

dpf::IndexedPicture FromLevels(const std::vector<float>& levels, int top) {
  dpf::IndexedPicture p;
  for (int i = 0; i < 256; ++i) {
    p.palette[3 * i] = p.palette[3 * i + 1] = p.palette[3 * i + 2] = dpf::To6(uint8_t(i));
  }
  for (int o = 0; o < 64000; ++o) {
    // Level 1 becomes index top, which must not exceed 255 to fit the byte.
    int v = static_cast<int>(std::lround(Clamp01(levels[size_t(o)]) * static_cast<float>(top)));
    p.pixels[size_t(o)] = static_cast<uint8_t>(v == 254 ? 253 : v);  // 254 cannot stand alone
  }
  return p;
}

namespace {

struct Entry {
  int c[3];
  int64_t n;
};

// A half-open range of the entry list. The boxes together cover the list without overlap, and a
// split only reorders entries inside its own range.
struct Box {
  size_t begin, end;
  double sse;
  int axis;
};

// Sets the squared error around the box mean, summed over the components, and the axis with the
// largest share. Values 10 and 14 with one pixel each give 296 - 24 * 24 / 2 = 8. The box must
// hold at least one entry, since n divides.
void Measure(const std::vector<Entry>& e, Box& b) {
  double sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0}, n = 0;
  for (size_t i = b.begin; i < b.end; ++i) {
    for (int a = 0; a < 3; ++a) {
      sum[a] += double(e[i].c[a]) * double(e[i].n);
      sq[a] += double(e[i].c[a]) * e[i].c[a] * double(e[i].n);
    }
    n += double(e[i].n);
  }
  b.sse = 0;
  b.axis = 0;
  double best = -1;
  for (int a = 0; a < 3; ++a) {
    double v = sq[a] - sum[a] * sum[a] / n;
    b.sse += v;
    if (v > best) best = v, b.axis = a;
  }
  // One colour has no spread, but rounding could leave a tiny positive rest and make the caller
  // try to split it.
  if (b.end - b.begin < 2) b.sse = 0;
}

// Six bits a component, red highest: (1, 2, 3) gives 4096 + 128 + 3 = 4227. The histogram and
// box_of are indexed by it.
int Key(const int c[3]) { return c[0] << 12 | c[1] << 6 | c[2]; }

int Luma(const uint8_t* c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; }

}  // namespace

// Expects 64000 pixels, fixed either empty or as long, and first + count at most 256. Only the
// palette entries made here are filled; the others stay zero, so colours for fixed indexes are the
// caller's to set.
dpf::IndexedPicture Quantize(const std::vector<Rgb>& pixels, int first, int count,
                             const std::vector<int>& fixed) {
  // Histogram of the 6-bit colours of the pixels left to the cut.
  std::vector<int64_t> hist(1 << 18, 0);
  std::vector<int> key(64000);
  for (size_t o = 0; o < 64000; ++o) {
    const Rgb& p = pixels[o];
    int c[3] = {int(std::lround(Clamp01(p.r) * 63)), int(std::lround(Clamp01(p.g) * 63)),
                int(std::lround(Clamp01(p.b) * 63))};
    key[o] = Key(c);
    if (fixed.empty() || fixed[o] < 0) ++hist[size_t(key[o])];
  }
  std::vector<Entry> e;
  for (int k = 0; k < (1 << 18); ++k) {
    if (hist[size_t(k)]) e.push_back({{k >> 12, k >> 6 & 63, k & 63}, hist[size_t(k)]});
  }
  std::vector<Box> boxes;
  if (!e.empty()) {
    boxes.push_back({0, e.size(), 0, 0});
    Measure(e, boxes[0]);
  }
  while (int(boxes.size()) < count) {
    size_t pick = 0;
    for (size_t i = 1; i < boxes.size(); ++i)
      if (boxes[i].sse > boxes[pick].sse) pick = i;
    Box b = boxes[pick];
    // No box has any spread left, so the picture has fewer distinct colours than count and the
    // palette stays shorter.
    if (b.sse <= 0) break;
    int a = b.axis;
    // The key breaks ties, so the order is total and does not depend on how std::sort treats equal
    // elements.
    std::sort(e.begin() + long(b.begin), e.begin() + long(b.end), [a](const Entry& x, const Entry& y) {
      return x.c[a] != y.c[a] ? x.c[a] < y.c[a] : Key(x.c) < Key(y.c);
    });
    int64_t total = 0, run = 0;
    for (size_t i = b.begin; i < b.end; ++i) total += e[i].n;
    size_t cut = b.begin + 1;
    // Cuts at the weighted median but stops before the last entry, so both halves keep at least
    // one. Counts 5, 1, 1, 1 cut after the first, as 2 * 5 >= 8.
    for (size_t i = b.begin; i < b.end - 1; ++i) {
      run += e[i].n;
      cut = i + 1;
      if (2 * run >= total) break;
    }
    Box lo{b.begin, cut, 0, 0}, hi{cut, b.end, 0, 0};
    Measure(e, lo);
    Measure(e, hi);
    boxes[pick] = lo;
    boxes.push_back(hi);
  }
  // Box means become the palette, darkest first.
  std::vector<std::array<uint8_t, 3>> colours;
  std::vector<int> box_of(1 << 18, -1);
  for (size_t bi = 0; bi < boxes.size(); ++bi) {
    double sum[3] = {0, 0, 0}, n = 0;
    for (size_t i = boxes[bi].begin; i < boxes[bi].end; ++i) {
      for (int a = 0; a < 3; ++a) sum[a] += double(e[i].c[a]) * double(e[i].n);
      n += double(e[i].n);
      box_of[size_t(Key(e[i].c))] = int(bi);
    }
    colours.push_back({uint8_t(std::lround(sum[0] / n)), uint8_t(std::lround(sum[1] / n)),
                       uint8_t(std::lround(sum[2] / n))});
  }
  std::vector<int> order(colours.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&colours](int x, int y) {
    int lx = Luma(colours[size_t(x)].data()), ly = Luma(colours[size_t(y)].data());
    return lx != ly ? lx < ly : colours[size_t(x)] < colours[size_t(y)];
  });
  // The inverse of order: order maps a palette position to its box, rank maps a box to its
  // position.
  std::vector<int> rank(colours.size());
  dpf::IndexedPicture pic;
  for (size_t r = 0; r < order.size(); ++r) {
    rank[size_t(order[r])] = int(r);
    for (int a = 0; a < 3; ++a) pic.palette[size_t(3 * (first + int(r)) + a)] = colours[size_t(order[r])][size_t(a)];
  }
  for (size_t o = 0; o < 64000; ++o) {
    if (!fixed.empty() && fixed[o] >= 0) {
      pic.pixels[o] = uint8_t(fixed[o]);
    } else {
      pic.pixels[o] = uint8_t(first + rank[size_t(box_of[size_t(key[o])])]);
    }
  }
  return pic;
}

void Settle254(dpf::IndexedPicture& p) {
  // Pixels of each colour that stand in stretches under four.
  std::array<int, 256> lone{}, runs{};
  // Stretches run on across row ends, as the picture is one line of 64000 pixels. A stretch of 3
  // adds 3 to lone, one of 5 adds 5 to runs.
  for (int i = 0; i < 64000;) {
    int j = i + 1;
    while (j < 64000 && p.pixels[size_t(j)] == p.pixels[size_t(i)]) ++j;
    (j - i < 4 ? lone : runs)[p.pixels[size_t(i)]] += j - i;
    i = j;
  }
  if (lone[254] == 0) return;
  int best = -1;
  for (int c = 0; c < 256; ++c) {
    if (c == 254 || runs[size_t(c)] == 0) continue;
    // The fewest lone pixels win, as those are the ones that would change colour; on a tie the
    // lowest index stays.
    if (best < 0 || lone[size_t(c)] < lone[size_t(best)]) best = c;
  }
  if (best < 0) return;  // nothing to do but leave it to the encoder
  if (lone[size_t(best)] > 0) {
    int nearest = -1, d_best = 1 << 30;
    for (int c = 0; c < 256; ++c) {
      if (c == best) continue;
      int d = 0;
      for (int a = 0; a < 3; ++a) {
        int t = p.palette[size_t(3 * c + a)] - p.palette[size_t(3 * best + a)];
        d += t * t;
      }
      if (d < d_best) d_best = d, nearest = c;
    }
    for (int i = 0; i < 64000;) {
      int j = i + 1;
      while (j < 64000 && p.pixels[size_t(j)] == p.pixels[size_t(i)]) ++j;
      if (p.pixels[size_t(i)] == best && j - i < 4)
        for (int k = i; k < j; ++k) p.pixels[size_t(k)] = uint8_t(nearest);
      i = j;
    }
  }
  // Palette entries and pixels are swapped together, so this step does not change how the picture
  // looks. The old 254 pixels land on index best, where short stretches can be written.
  for (int a = 0; a < 3; ++a) std::swap(p.palette[size_t(3 * best + a)], p.palette[size_t(3 * 254 + a)]);
  for (uint8_t& v : p.pixels) v = v == 254 ? uint8_t(best) : v == best ? 254 : v;
}

}  // namespace paint
