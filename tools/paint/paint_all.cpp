// SPDX-License-Identifier: GPL-3.0-or-later
#include "paint.h"

namespace paint {

// Runs the six painters one after another and keeps every result in memory, paired with the name
// main saves it under.
std::vector<Painting> PaintAll() {
  std::vector<Painting> all;
  all.push_back({"borealis.dpf", PaintBorealis()});
  all.push_back({"kirja.dpf", PaintFontSheet()});
  all.push_back({"war.dpf", PaintWar()});
  all.push_back({"kuulat.dpf", PaintKuulat()});
  all.push_back({"war2.dpf", PaintWar2()});
  all.push_back({"resume.dpf", PaintResume()});
  return all;
}

}  // namespace paint
