// SPDX-License-Identifier: GPL-3.0-or-later
// Asks every window of a given title to close, as a window manager does when its close
// button is pressed: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. With no
// window manager on the X server this is the only way to reach SDL's close event
// (destroying the window, as `xdotool windowclose` does, gives an X error instead).
//
// usage: close_window TITLE
// Prints the decimal id of each window it asked. Exit status: 0 asked at least one,
// 1 no window of that title, 2 a window of that title does not take WM_DELETE_WINDOW,
// 3 no X display, 64 bad usage.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Title(Display* d, Window w) {
  // _NET_WM_NAME (UTF-8) first, as SDL sets both, then the plain WM_NAME.
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &left, &data) == Success &&
      data != nullptr) {
    std::string s(reinterpret_cast<char*>(data), n);
    XFree(data);
    if (type == utf8) return s;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name != nullptr) {
    std::string s(name);
    XFree(name);
    return s;
  }
  return "";
}

// Every window under w (w included) whose title is the one asked for.
void Find(Display* d, Window w, const std::string& title, std::vector<Window>& found) {
  if (Title(d, w) == title) found.push_back(w);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) Find(d, children[i], title, found);
  if (children) XFree(children);
}

bool TakesDelete(Display* d, Window w, Atom del) {
  Atom* protocols = nullptr;
  int n = 0;
  bool yes = false;
  if (XGetWMProtocols(d, w, &protocols, &n)) {
    for (int i = 0; i < n; ++i) yes |= protocols[i] == del;
    XFree(protocols);
  }
  return yes;
}

// A window can go away between the search and the message; that is not an error here.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: close_window TITLE\n");
    return 64;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "close_window: cannot open the X display\n");
    return 3;
  }
  XSetErrorHandler(IgnoreErrors);
  std::vector<Window> found;
  Find(d, DefaultRootWindow(d), argv[1], found);
  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  int status = found.empty() ? 1 : 0;
  for (Window w : found) {
    if (!TakesDelete(d, w, del)) {
      std::fprintf(stderr, "close_window: window %lu does not take WM_DELETE_WINDOW\n", w);
      status = 2;
      continue;
    }
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(del);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    std::printf("%lu\n", w);
  }
  XSync(d, False);
  XCloseDisplay(d);
  if (found.empty()) std::fprintf(stderr, "close_window: no window titled '%s'\n", argv[1]);
  return status;
}
