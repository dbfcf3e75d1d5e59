// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny 5x7 font for the window's short notes over the picture ("Paused", "Volume
// 70 %"). The notes are the window's own, never part of the demo's frames; small letters
// are drawn as capitals.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr int kNoteGlyphW = 5, kNoteGlyphH = 7;

// The glyph of `c`: seven rows, bit 4 the left column. A blank for anything unknown.
const uint8_t* NoteGlyph(char c);

// Calls put(x, y) for each lit pixel of `text` at 1x, glyphs 6 pixels apart.
template <typename Put>
void DrawNote(const std::string& text, Put put) {
  int x0 = 0;
  for (char c : text) {
    const uint8_t* g = NoteGlyph(c);
    for (int y = 0; y < kNoteGlyphH; ++y) {
      for (int x = 0; x < kNoteGlyphW; ++x) {
        if (g[y] & (0x10 >> x)) put(x0 + x, y);
      }
    }
    x0 += kNoteGlyphW + 1;
  }
}

inline int NoteWidth(const std::string& text) {
  return text.empty() ? 0 : static_cast<int>(text.size()) * (kNoteGlyphW + 1) - 1;
}

}  // namespace platform
