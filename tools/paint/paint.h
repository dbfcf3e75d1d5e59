// SPDX-License-Identifier: GPL-3.0-or-later
// Our own pictures, painted from code: the six picture files the demo reads.
#pragma once

#include <string>
#include <vector>

#include "dpf_codec.h"

namespace paint {

dpf::IndexedPicture PaintBorealis();
dpf::IndexedPicture PaintFontSheet();
dpf::IndexedPicture PaintWar();
dpf::IndexedPicture PaintKuulat();
dpf::IndexedPicture PaintWar2();
dpf::IndexedPicture PaintResume();

struct Painting {
  std::string file;  // e.g. "borealis.dpf"
  dpf::IndexedPicture picture;
};

// All six, in the order the demo first shows them.
std::vector<Painting> PaintAll();

// The characters of the font sheet, by sheet row.
extern const char* const kSheetCharacters[6];

}  // namespace paint
