// SPDX-License-Identifier: GPL-3.0-or-later
// The libraries under SDL print their own complaints on stderr (ALSA without a sound
// card, libwayland without a session). We say what matters once, in our own words.
#pragma once

namespace platform::live {

// Call before SDL starts video or audio.
void QuietLibraryChatter();

}  // namespace platform::live
