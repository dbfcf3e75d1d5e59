// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/os.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>

namespace platform::os {

namespace {

void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}
void SilentWayland(const char*, va_list) {}

// The libraries under SDL print their own complaints on stderr (ALSA without a sound
// card, libwayland without a session). We say what matters once, in our own words.
// The library SDL will load by the same name: its handler is set before SDL asks
// anything of it. The handle stays open so the setting lasts.
void* Library(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

}  // namespace

void QuietLibraryChatter() {
  if (void* alsa = Library("libasound.so.2")) {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&SilentAlsa);
  }
  // SDL turns to Wayland only when X cannot be had; our no-display line says the rest.
  if (!std::getenv("DISPLAY")) {
    if (void* wayland = Library("libwayland-client.so.0")) {
      using Handler = void (*)(const char*, va_list);
      using SetHandler = void (*)(Handler);
      if (auto set = reinterpret_cast<SetHandler>(dlsym(wayland, "wl_log_set_handler_client"))) {
        set(&SilentWayland);
      }
    }
  }
}

}  // namespace platform::os
