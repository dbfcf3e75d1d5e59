// SPDX-License-Identifier: GPL-3.0-or-later
// Tells whether the mouse pointer shows where it is: prints "shown" when the cursor
// image the X server draws there has an opaque pixel, "hidden" when it has none.
//
// usage: cursor_shown
// Exit status: 0 answered, 3 no X display, 4 no cursor image (no XFIXES).
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cursor_shown: no X display\n");
    return 3;
  }
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (!c) {
    std::fprintf(stderr, "cursor_shown: the server gives no cursor image\n");
    return 4;
  }
  bool opaque = false;
  for (int i = 0; i < c->width * c->height; ++i) opaque = opaque || (c->pixels[i] >> 24) != 0;
  std::printf("%s\n", opaque ? "shown" : "hidden");
  XFree(c);
  XCloseDisplay(d);
  return 0;
}
