// SPDX-License-Identifier: GPL-3.0-or-later
// --scaling crt in the window: the monitor look of platform/crt.h as a small shader,
// drawn by the main thread through SDL2's OpenGL context (OpenGL 2.1 or OpenGL ES 2,
// which Mesa's software renderer runs too). Below 3x vertical it draws plain sharp.
#pragma once

#include <memory>
#include <string>

#include "platform/live/view.h"
#include "platform/machine.h"

struct SDL_Window;

namespace platform::live {

class CrtGl {
 public:
  // A context on `window` (made with SDL_WINDOW_OPENGL) and the shader; null, with the
  // reason in `why`, when there is no OpenGL to be had.
  static std::unique_ptr<CrtGl> Open(SDL_Window* window, bool vsync, std::string* why);
  ~CrtGl();
  CrtGl(const CrtGl&) = delete;
  CrtGl& operator=(const CrtGl&) = delete;

  // The drawable's size in pixels.
  void DrawableSize(int* w, int* h) const;
  // One frame: the picture at `dst` (from the top left) of a drawable out_w x out_h.
  void Draw(const DisplayMemory& screen, const DacRegisters& dac, int out_w, int out_h, const Rect& dst);

 private:
  struct Gl;
  CrtGl() = default;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  std::unique_ptr<Gl> gl_;
};

}  // namespace platform::live
