// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame/types.h"

namespace scenes {

// One blur pass of the title card's texture.
void BlurTitleTexture(frame::Page& page);

}  // namespace scenes
