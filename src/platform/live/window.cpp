// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/live/window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/live/crt_gl.h"
#include "platform/live/note_font.h"
#include "platform/live/view.h"

namespace platform::live {

// Wakes the main thread: from its condition wait without a window, from its event
// wait with one.
void Shared::Wake() {
  cv.notify_all();
  // At most one wake event is queued at a time: until Handle clears wake_pending, further calls
  // push nothing, so a fast producer can't flood the event queue.
  if (window_open.load() && !wake_pending.exchange(true)) {
    SDL_Event e{};
    e.type = wake_event;
    SDL_PushEvent(&e);
  }
}

namespace {

// Asks the driver itself who draws, so it needs a renderer that already exists. Comparing six
// letters accepts SDL's "opengles2" as well as "opengl"; another backend, or a name that can't be
// read, counts as not software.
bool IsSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get) return false;
  const char* name = reinterpret_cast<const char*>(get(0x1F01));  // GL_RENDERER
  if (!name) return false;
  for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (std::strstr(name, cpu)) return true;
  }
  return false;
}

// Whether a GPU might draw for us. Without one, GL is Mesa drawing on the CPU, and only
// loading it to find that out costs some 60 MB (LLVM, which never unloads).
bool MayHaveGpu() {
#ifdef __linux__
  // With an error code a missing /dev/dri gives an empty loop rather than an exception.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (e.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return std::filesystem::exists("/dev/nvidiactl", ec);
#else
  // No cheap test here, so GL is tried; IsSoftwareGl still turns a CPU driver away once the
  // renderer exists.
  return true;
#endif
}

constexpr Uint32 kCursorIdleMs = 1000;  // the pointer hides over the picture after this
constexpr Uint32 kNoteMs = 1000;        // a note shows this long

// Owns the window and what is drawn in it, on the thread that calls ServeWindow. Frames, notes and
// requests come in through Shared under shared_.mu and are copied out before any slow work. One of
// three paths draws: the shader (crt_), our own scaling into the window's framebuffer (surface_),
// or an SDL renderer with textures. Changes to the window or the note only set dirty_, and
// PresentNewest does the work once per turn of the loop.
class Host {
 public:
  // Crt is stored as sharp here, so that scaling_ already holds the right fallback if the shader
  // can't be opened.
  Host(Shared& shared, const LiveConfig& config, std::ostream& err)
      : shared_(shared),
        config_(config),
        err_(err),
        scaling_(config.scaling == Scaling::kCrt ? Scaling::kSharp : config.scaling) {}
  ~Host() { CloseWindow(); }

  // Runs until the demo is done. Requests are served before demo_done is tested, so one posted
  // together with the end still gets its answer; a window still open then is closed by the
  // destructor.
  void Loop() {
    for (;;) {
      if (window_) {
        SDL_Event e;
        // The timeout lets the cursor and the note expire when no event arrives. After the first
        // event the whole queue is drained, so a burst of input costs one redraw.
        if (SDL_WaitEventTimeout(&e, 20)) {
          Handle(e);
          while (SDL_PollEvent(&e)) Handle(e);
        }
      } else {
        std::unique_lock<std::mutex> lk(shared_.mu);
        shared_.cv.wait_for(lk, std::chrono::milliseconds(50), [this] {
          // An answered request stays in place with request_done set; without that test the wait
          // would return at once and the loop would spin.
          return (shared_.request != Shared::Request::kNone && !shared_.request_done) || shared_.demo_done;
        });
      }
      ServeRequest();
      {
        std::lock_guard<std::mutex> lk(shared_.mu);
        if (shared_.demo_done) return;
      }
      if (window_) {
        HideIdleCursor();
        TakeNote();
        ExpireNote();
        PresentNewest();
      }
    }
  }

  void CloseWindow() {
    // Cleared first, so that Wake stops pushing events for a window that is going away. The rest
    // goes in order of dependence: shader and textures, then the renderer, then the window. The
    // pointers are nulled, so a second call, such as the destructor's, finds nothing to destroy.
    shared_.window_open.store(false);
    crt_.reset();
    for (SDL_Texture** t : {&src_, &mid_}) {
      if (*t) SDL_DestroyTexture(*t);
      *t = nullptr;
    }
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
  }

 private:
  // Answers one request. The lock is let go while the window opens or closes, because OpenWindow
  // takes the same non-recursive mutex for the title and again in PresentNewest.
  void ServeRequest() {
    Shared::Request r;
    {
      std::lock_guard<std::mutex> lk(shared_.mu);
      if (shared_.request == Shared::Request::kNone || shared_.request_done) return;
      r = shared_.request;
    }
    std::string error;
    if (r == Shared::Request::kOpen) error = OpenWindow();
    else CloseWindow();
    {
      std::lock_guard<std::mutex> lk(shared_.mu);
      // Error and done flag change under one lock, so a waiter that sees the request done also
      // sees its error; an empty string means success.
      shared_.request_error = error;
      shared_.request_done = true;
    }
    shared_.cv.notify_all();
  }

  // Returns an empty string on success, also when a window is already open, else SDL's error. It
  // calls itself again at most once: NoCrt sets crt_failed_, so the second pass doesn't ask for
  // OpenGL.
  std::string OpenWindow() {
    if (window_) return "";
    // At scale 3 this is 960x720, since 200 * 6 / 5 is 240 rows of square pixels. With 1280x700
    // free, FitWindow makes 233 groups of 4x3, which is 932x699.
    const WindowSize want{kScreenWidth * config_.scale, kScreenHeight * 6 / 5 * config_.scale};  // 4:3
    // Inside what the display leaves free (panels, docks); the window opens on display 0.
    SDL_Rect usable{};
    const bool bounds = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    WindowSize size = bounds ? FitWindow(want, usable.w, usable.h) : want;
    windowed_w_ = size.w;
    windowed_h_ = size.h;
    // Hidden until the drawing path and the icon are ready.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (config_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const bool crt = config_.scaling == Scaling::kCrt && !crt_failed_;
    if (crt) flags |= SDL_WINDOW_OPENGL;
    std::string title = config_.title;
    {
      std::lock_guard<std::mutex> lk(shared_.mu);
      if (!shared_.title_words.empty()) title = shared_.title_words + " - " + title;
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               windowed_w_, windowed_h_, flags);
    // SDL can refuse the OpenGL window itself, before the shader is even tried; that takes the
    // same way back to sharp.
    if (!window_ && crt) {
      NoCrt(SDL_GetError());
      return OpenWindow();
    }
    if (!window_) return SDL_GetError();
    if (crt && !OpenCrt()) {
      // Once, then sharp for good: a window of its own, without OpenGL.
      CloseWindow();
      return OpenWindow();
    }
    if (!crt_ && !CreateRenderer()) {
      // Copied before CloseWindow, whose own SDL calls could replace the error text.
      std::string e = SDL_GetError();
      CloseWindow();
      return e;
    }
    SetIcon();
    SDL_StopTextInput();
    SDL_ShowWindow(window_);
    if (bounds && !config_.fullscreen) FitWithFrame(usable);
    // Measured after FitWithFrame, so the message gives the final size, and it is given once
    // however often the window is reopened.
    if ((windowed_w_ != want.w || windowed_h_ != want.h) && !size_noted_) {
      size_noted_ = true;
      err_ << "firechronicle: a " << want.w << "x" << want.h << " window does not fit the screen ("
           << usable.w << "x" << usable.h << " free); it opens at " << windowed_w_ << "x" << windowed_h_ << "\n";
      err_.flush();
    }
    last_motion_ms_ = SDL_GetTicks();
    // Only now may Wake push events, as the window can handle them. The impossible sequence number
    // makes PresentNewest take the current frame even if it was already shown in an earlier
    // window.
    shared_.window_open.store(true);
    shown_seq_ = ~uint64_t{0};
    dirty_ = true;
    PresentNewest();
    return "";
  }

  // A window manager's frame is known only once the window shows: if it pushes the
  // window past the free space, shrink the window to make room for it.
  void FitWithFrame(const SDL_Rect& usable) {
    int top = 0, left = 0, bottom = 0, right = 0;
    // Where the frame's size can't be had, the window keeps the size it opened with.
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return;
    WindowSize s = FitWindow({windowed_w_, windowed_h_}, usable.w - left - right, usable.h - top - bottom);
    if (s.w == windowed_w_ && s.h == windowed_h_) return;
    windowed_w_ = s.w;
    windowed_h_ = s.h;
    SDL_SetWindowSize(window_, s.w, s.h);
    // Centred again, because shrinking alone would leave the top left corner where the larger
    // window had it.
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }

  // The desktop entry's icon, made from the same picture.
  void SetIcon() {
    const int n = config_.icon_size;
    // The pixel data must be exactly n * n RGBA quadruples, as SDL is handed a bare pointer and
    // would read past a shorter buffer. Otherwise the window keeps its default icon.
    if (n <= 0 || config_.icon_rgba.size() != static_cast<size_t>(n) * n * 4) return;
    // The surface borrows the config's pixels without copying or changing them. SDL_SetWindowIcon
    // makes its own copy, so the surface can be freed straight after.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(config_.icon_rgba.data()), n, n,
                                                           32, n * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }

  void HideIdleCursor() {
    // Unsigned subtraction gives the right idle time even when the tick counter wraps between the
    // two readings.
    if (cursor_shown_ && SDL_GetTicks() - last_motion_ms_ >= kCursorIdleMs) {
      SDL_ShowCursor(SDL_DISABLE);
      cursor_shown_ = false;
    }
  }

  bool OpenCrt() {
    SDL_DisplayMode mode{};
    int display = SDL_GetWindowDisplayIndex(window_);
    bool vsync = SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0;
    std::string why;
    crt_ = CrtGl::Open(window_, vsync, &why);
    if (crt_) return true;
    NoCrt(why);
    return false;
  }

  void NoCrt(const std::string& why) {
    // Stays set for the life of the Host, so a window opened later goes straight to sharp and the
    // message isn't repeated.
    crt_failed_ = true;
    err_ << "firechronicle: --scaling crt needs OpenGL 2.1 or OpenGL ES 2 (" << why << "); showing sharp pixels instead\n";
    err_.flush();
  }

  // Tries three ways in order: an accelerated renderer, our own scaling into the window's
  // framebuffer, then SDL's software renderer. Either renderer_ is set or surface_ is true on
  // success; false means that all three failed, with the reason in SDL_GetError.
  bool CreateRenderer() {
    // Vsync only where the display has a refresh of its own; a virtual X server has
    // none, and SDL would then pace presents at its own 60-odd Hz.
    SDL_DisplayMode mode{};
    int display = SDL_GetWindowDisplayIndex(window_);
    bool vsync = SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0;
    // A driver named in the environment is the user's choice: it is tried without looking for a
    // GPU and kept even if it draws on the CPU.
    bool chosen = std::getenv("SDL_RENDER_DRIVER") != nullptr;
    if (chosen || MayHaveGpu()) {
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
    }
    if (renderer_ && !chosen && IsSoftwareGl(renderer_)) {
      // GL drawn by the CPU costs several times what SDL's own software path does.
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
    surface_ = false;
    if (renderer_) return true;
    // No GPU: scale here and write straight into the window's own framebuffer, which
    // saves SDL's software renderer a copy of every frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Surface* fb = SDL_GetWindowSurface(window_)) {
      // ScaleFrame writes 0xAARRGGBB words directly, so only a 32-bit framebuffer with red, green
      // and blue in those places will do; with another layout the colours would be wrong.
      if (fb->format->BytesPerPixel == 4 && fb->format->Rmask == 0xFF0000 && fb->format->Gmask == 0xFF00 &&
          fb->format->Bmask == 0xFF) {
        surface_ = true;
        return true;
      }
    }
    // The framebuffer was no use, so SDL converts to the window's format; the hint keeps it from
    // picking GL again.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    return renderer_ != nullptr;
  }

  void Handle(const SDL_Event& e) {
    if (e.type == shared_.wake_event) {
      // Cleared before the loop goes on to present, so a frame published after this point queues a
      // new wake event instead of being missed.
      shared_.wake_pending.store(false);
      return;
    }
    switch (e.type) {
      case SDL_QUIT:
        shared_.closed.store(true);
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: shared_.closed.store(true); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: shared_.port.FocusLost(); break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          case SDL_WINDOWEVENT_SHOWN:
            // Only marked here: a drag of the window's edge sends many of these, and one
            // UpdateGeometry serves all that were queued.
            dirty_ = true;
            break;
          default: break;
        }
        break;
      case SDL_KEYDOWN:
        // The scene jumps and the player's keys are ours, not the demo's: they never
        // reach its key port.
        if (e.key.keysym.scancode == SDL_SCANCODE_PAGEDOWN || e.key.keysym.scancode == SDL_SCANCODE_PAGEUP) {
          // Repeats are ignored, so a held key jumps once. Separate presses add up, two PageDowns
          // making +2, while jump_key_ns keeps the time of the later one.
          if (!e.key.repeat) {
            shared_.jump_key_ns = SteadyNowNs();
            shared_.jump += e.key.keysym.scancode == SDL_SCANCODE_PAGEDOWN ? 1 : -1;
          }
          break;
        }
        if (PlayerKey(e.key.keysym.scancode)) {
          // Only the volume keys act on repeats, so holding 9 or 0 slides the volume, while a held
          // Space doesn't flip between paused and playing.
          if (!e.key.repeat || e.key.keysym.scancode == SDL_SCANCODE_9 || e.key.keysym.scancode == SDL_SCANCODE_0) {
            PlayerPress(e.key.keysym.scancode);
          }
          break;
        }
        if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE && shared_.sound && shared_.sound->Paused()) {
          shared_.sound->SetPaused(false);  // so that the demo reaches its next Esc test
        }
        shared_.port.Press(e.key.keysym.scancode, e.key.repeat != 0);
        // Unlike F, these keys have also gone to the demo's port just above. Repeats are left out,
        // or holding the key would switch back and forth.
        if (!e.key.repeat && (e.key.keysym.scancode == SDL_SCANCODE_F11 ||
                              (e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)))) {
          ToggleFullscreen();
        }
        break;
      case SDL_KEYUP:
        // Releases are held back for the same keys as presses, so the port never gets a release
        // for a press it wasn't given.
        if (e.key.keysym.scancode == SDL_SCANCODE_PAGEDOWN || e.key.keysym.scancode == SDL_SCANCODE_PAGEUP) break;
        if (PlayerKey(e.key.keysym.scancode)) break;
        shared_.port.Release(e.key.keysym.scancode);
        break;
      case SDL_MOUSEMOTION:
        last_motion_ms_ = SDL_GetTicks();
        if (!cursor_shown_) {
          SDL_ShowCursor(SDL_ENABLE);
          cursor_shown_ = true;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        // The textures may be gone though the size is the same, so UpdateGeometry must be told not
        // to keep them.
        lost_textures_ = true;
        dirty_ = true;
        break;
      default: break;
    }
  }

  // Decides for both press and release which keys stay out of the demo's port. Keep it in step
  // with PlayerPress: a key listed only here is swallowed without effect, and one handled only
  // there is never reached.
  static bool PlayerKey(SDL_Scancode k) {
    switch (k) {
      case SDL_SCANCODE_SPACE: case SDL_SCANCODE_P: case SDL_SCANCODE_M: case SDL_SCANCODE_9:
      case SDL_SCANCODE_0: case SDL_SCANCODE_S: case SDL_SCANCODE_F12: case SDL_SCANCODE_Q:
      case SDL_SCANCODE_F:
        return true;
      default: return false;
    }
  }

  void PlayerPress(SDL_Scancode k) {
    LiveSound* sound = shared_.sound;
    switch (k) {
      case SDL_SCANCODE_SPACE:
      case SDL_SCANCODE_P:
        // Without sound there is nothing to pause, but muting and volume still change the Host's
        // own values and show their note.
        if (!sound) break;
        sound->SetPaused(!sound->Paused());
        Say(sound->Paused() ? "Paused" : "Playing");
        break;
      case SDL_SCANCODE_M:
        muted_ = !muted_;
        SetGain();
        Say(muted_ ? "Muted" : VolumeText());
        break;
      case SDL_SCANCODE_9:
      case SDL_SCANCODE_0:
        // Ten percent a press, held within 0 to 100. Changing the volume also ends muting, so the
        // key is always heard to work.
        volume_ = std::clamp(volume_ + (k == SDL_SCANCODE_0 ? 10 : -10), 0, 100);
        muted_ = false;
        SetGain();
        Say(VolumeText());
        break;
      case SDL_SCANCODE_S:
      case SDL_SCANCODE_F12: Screenshot(); break;
      case SDL_SCANCODE_Q: shared_.closed.store(true); break;  // as closing the window
      case SDL_SCANCODE_F: ToggleFullscreen(); break;
      default: break;
    }
  }

  std::string VolumeText() const { return "Volume " + std::to_string(volume_) + " %"; }

  void SetGain() {
    // Percent to the 0..256 that LiveSound takes, rounded down: 100 gives 256, 50 gives 128 and 30
    // gives 76.
    if (shared_.sound) shared_.sound->SetGain(muted_ ? 0 : volume_ * 256 / 100);
  }

  void Screenshot() {
    if (!config_.save_screenshot) return;
    DisplayMemory screen;
    DacRegisters dac;
    int64_t k;
    {
      // Copies the newest published frame, its palette and its number together, then saves without
      // the lock, so the demo isn't held up while the picture is written. The note is drawn only
      // at output, so it isn't in the picture.
      std::lock_guard<std::mutex> lk(shared_.mu);
      screen = shared_.screen;
      dac = shared_.dac;
      k = shared_.frame;
    }
    std::string said = config_.save_screenshot(k, screen, dac);
    err_ << "firechronicle: " << said << "\n";
    err_.flush();
    Say(said);
  }

  // A short note over the picture for a second; never part of the frames.
  void Say(const std::string& text) {
    note_ = text;
    // A new note replaces the one showing and gets its full time.
    note_until_ms_ = SDL_GetTicks() + kNoteMs;
    dirty_ = true;
  }

  void ExpireNote() {
    // The signed difference survives the tick counter's wrap: with the end at 5 just after the
    // wrap and the time at 0xFFFFFFF0, it is -21 and the note stays.
    if (!note_.empty() && static_cast<int32_t>(SDL_GetTicks() - note_until_ms_) >= 0) {
      note_.clear();
      dirty_ = true;
    }
  }

  // The note's rectangles in output pixels, inside the picture's top left corner: a black
  // box, then the letters. fill(x, y, w, h, argb).
  template <typename Fill>
  void NoteRects(Fill fill) const {
    if (note_.empty()) return;
    // One note pixel is a p by p square that grows with the picture: a picture 720 rows high gives
    // p = 3 and a margin of 12 output pixels.
    const int p = std::max(1, view_.dst.h / 200);
    const int x0 = view_.dst.x + 4 * p, y0 = view_.dst.y + 4 * p;
    // Two note pixels of border on each side, cut off at the picture's right edge when the text is
    // too long.
    const int w = std::min((NoteWidth(note_) + 4) * p, view_.dst.x + view_.dst.w - x0);
    fill(x0, y0, w, (kNoteGlyphH + 4) * p, 0xFF000000u);
    DrawNote(note_, [&](int x, int y) {
      // Letter pixels that would touch the cut edge are dropped; each must leave at least one note
      // pixel of the box to its right.
      if ((x + 4) * p <= w) fill(x0 + (x + 2) * p, y0 + (y + 2) * p, p, p, 0xFFFFFFFFu);
    });
  }

  void ToggleFullscreen() {
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
      SDL_SetWindowFullscreen(window_, 0);
      SDL_SetWindowSize(window_, windowed_w_, windowed_h_);  // SDL keeps the full size otherwise
    } else {
      // Remembers the size the user has given the window, so that leaving fullscreen returns to it
      // rather than to the size it opened with.
      SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    dirty_ = true;
  }

  // Places the picture for the current output size and rebuilds what depends on it. PresentNewest
  // runs it before Draw whenever dirty_ is set, so view_, the taps and the textures always belong
  // to the same size.
  void UpdateGeometry() {
    int w = 0, h = 0;
    if (crt_) {
      crt_->DrawableSize(&w, &h);
      out_w_ = w, out_h_ = h;
      view_ = ComputeViewport(w, h, Scaling::kSharp);
      return;
    }
    if (surface_) {
      if (SDL_Surface* fb = SDL_GetWindowSurface(window_)) w = fb->w, h = fb->h;
    } else if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) {
      SDL_GetWindowSize(window_, &w, &h);
    }
    Viewport v = ComputeViewport(w, h, scaling_);
    // Only sizes are compared: a picture that merely moves within the output can keep its
    // textures.
    bool same = v.dst.w == view_.dst.w && v.dst.h == view_.dst.h && v.prescale_x == view_.prescale_x &&
                v.prescale_y == view_.prescale_y && !lost_textures_;
    view_ = v;
    clear_all_ = true;
    if (surface_) {
      bool sharp = scaling_ == Scaling::kSharp;
      // A prescale of 0 makes AxisTaps take the nearest pixel, which is what both integer and
      // nearest scaling want.
      taps_x_ = AxisTaps(kScreenWidth, view_.dst.w, sharp ? view_.prescale_x : 0);
      taps_y_ = AxisTaps(kScreenHeight, view_.dst.h, sharp ? view_.prescale_y : 0);
      return;
    }
    if (same && src_) return;
    for (SDL_Texture** t : {&src_, &mid_}) {
      if (*t) SDL_DestroyTexture(*t);
      *t = nullptr;
    }
    lost_textures_ = false;
    src_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                             kScreenHeight);
    // Draw then shows only black and the note. As src_ is still null, the next geometry update
    // tries again even at the same size.
    if (!src_) return;
    SDL_SetTextureBlendMode(src_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(src_, SDL_ScaleModeNearest);
    if (scaling_ == Scaling::kSharp) {
      // For a 960x720 picture the prescales are 3 and 4, so this is 960x800 and the linear step
      // only shrinks its height. If it can't be made, Draw scales src_ straight to the viewport
      // with nearest pixels.
      mid_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               kScreenWidth * view_.prescale_x, kScreenHeight * view_.prescale_y);
      if (mid_) {
        SDL_SetTextureBlendMode(mid_, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(mid_, SDL_ScaleModeLinear);
      }
    }
  }

  // A note from the demo thread (the scene reached by a jump).
  void TakeNote() {
    std::string text;
    {
      std::lock_guard<std::mutex> lk(shared_.mu);
      // The sequence number, not the text, tells a new note, so the same words sent twice are
      // shown again.
      if (shared_.note_seq == note_seq_) return;
      note_seq_ = shared_.note_seq;
      text = shared_.note;
    }
    Say(text);
  }

  // Takes the newest frame only; any published since the last present are skipped. The copy is
  // made under the lock and drawn without it, so a present that waits for vsync doesn't block the
  // demo thread.
  void PresentNewest() {
    bool fresh = false;
    {
      std::lock_guard<std::mutex> lk(shared_.mu);
      if (shared_.seq != shown_seq_) {
        screen_ = shared_.screen;
        dac_ = shared_.dac;
        shown_seq_ = shared_.seq;
        fresh = true;
      }
    }
    if (!fresh && !dirty_) return;
    if (dirty_) UpdateGeometry();
    // Cleared before Draw, because DrawOnSurface may set it again to ask for another try.
    dirty_ = false;
    Draw();
  }

  void Draw() {
    if (crt_) {
      crt_->Draw(screen_, dac_, out_w_, out_h_, view_.dst);
      return;
    }
    uint32_t argb[256];
    PaletteToArgb(dac_, argb);
    if (surface_) {
      DrawOnSurface(argb);
      return;
    }
    // The whole output is cleared each time, as SDL doesn't promise that the back buffer keeps its
    // contents after a present.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect dst{view_.dst.x, view_.dst.y, view_.dst.w, view_.dst.h};
    void* pixels = nullptr;
    int pitch = 0;
    if (src_ && SDL_LockTexture(src_, nullptr, &pixels, &pitch) == 0) {
      for (int y = 0; y < kScreenHeight; ++y) {
        // Rows are found by the texture's pitch, which may be wider than 320 pixels.
        auto* d = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        const uint8_t* s = screen_.data() + y * kScreenWidth;
        for (int x = 0; x < kScreenWidth; ++x) d[x] = argb[s[x]];
      }
      SDL_UnlockTexture(src_);
      if (mid_) {
        // Sharp: nearest to the whole multiple, then linear the rest of the way.
        SDL_SetRenderTarget(renderer_, mid_);
        SDL_RenderCopy(renderer_, src_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderCopy(renderer_, mid_, nullptr, &dst);
      } else {
        SDL_RenderCopy(renderer_, src_, nullptr, &dst);
      }
    }
    NoteRects([this](int x, int y, int w, int h, uint32_t colour) {
      const Uint8 c = static_cast<Uint8>(colour & 0xFF);  // black or white
      SDL_SetRenderDrawColor(renderer_, c, c, c, 255);
      SDL_Rect r{x, y, w, h};
      SDL_RenderFillRect(renderer_, &r);
    });
    SDL_RenderPresent(renderer_);
  }

  void DrawOnSurface(const uint32_t argb[256]) {
    // Fetched anew for each frame, since a resize invalidates the old surface. ScaleFrame doesn't
    // check bounds, so a picture placed for a larger window must not be drawn here.
    SDL_Surface* fb = SDL_GetWindowSurface(window_);
    if (!fb || view_.dst.x + view_.dst.w > fb->w || view_.dst.y + view_.dst.h > fb->h) {
      dirty_ = true;  // the window changed under us; place it again next time
      return;
    }
    // Returning here leaves clear_all_ set, so the bars are still cleared by the next draw that
    // succeeds.
    if (SDL_MUSTLOCK(fb) && SDL_LockSurface(fb) != 0) return;
    // The bars stay black between frames; only a new size or an expose clears them.
    if (clear_all_) SDL_FillRect(fb, nullptr, 0);
    // The address of the picture's top left pixel: the pitch counts bytes, and CreateRenderer
    // accepted only 4 bytes a pixel.
    auto* at = static_cast<uint8_t*>(fb->pixels) + view_.dst.y * fb->pitch + view_.dst.x * 4;
    ScaleFrame(screen_, argb, taps_x_, taps_y_, reinterpret_cast<uint32_t*>(at), fb->pitch, rows_);
    NoteRects([fb](int x, int y, int w, int h, uint32_t colour) {
      // Clipped to the framebuffer, because these are plain memory writes and the box's height
      // isn't limited to the picture's.
      for (int row = y; row < y + h && row < fb->h; ++row) {
        auto* d = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(fb->pixels) + row * fb->pitch);
        for (int col = x; col < x + w && col < fb->w; ++col) d[col] = colour;
      }
    });
    if (SDL_MUSTLOCK(fb)) SDL_UnlockSurface(fb);
    // After a clear the bars have changed too and everything goes to the window; otherwise the
    // picture's rectangle is enough.
    if (clear_all_) {
      SDL_UpdateWindowSurface(window_);
    } else {
      SDL_Rect dst{view_.dst.x, view_.dst.y, view_.dst.w, view_.dst.h};
      SDL_UpdateWindowSurfaceRects(window_, &dst, 1);
    }
    clear_all_ = false;
  }

  Shared& shared_;
  // Held by reference, so the config must outlive the Host. It must also stay declared above
  // volume_, whose initialiser reads it.
  const LiveConfig& config_;
  std::ostream& err_;
  int volume_ = config_.volume;
  bool muted_ = false;
  std::string note_;  // shown over the picture until note_until_ms_
  Uint32 note_until_ms_ = 0;
  uint64_t note_seq_ = 0;
  Scaling scaling_;  // what the renderer or the framebuffer draws when the shader does not
  std::unique_ptr<CrtGl> crt_;
  bool crt_failed_ = false;
  int out_w_ = 0, out_h_ = 0;
  bool size_noted_ = false;
  bool cursor_shown_ = true;
  Uint32 last_motion_ms_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* src_ = nullptr;
  SDL_Texture* mid_ = nullptr;
  bool surface_ = false;  // drawn by us into the window's framebuffer, no renderer
  bool clear_all_ = true;
  bool dirty_ = true;
  bool lost_textures_ = false;
  // The size outside fullscreen, to go back to.
  int windowed_w_ = 0, windowed_h_ = 0;
  Viewport view_{};
  std::vector<Tap> taps_x_, taps_y_;
  // Scratch for ScaleFrame, kept between frames so that it isn't allocated each time.
  std::vector<uint32_t> rows_;
  uint64_t shown_seq_ = ~uint64_t{0};
  DisplayMemory screen_{};
  DacRegisters dac_{};
};
}  // namespace

// Blocks until the demo is done, so the demo has to run on another thread. SDL wants its window
// and events handled on the main thread, which makes that the one to call from.
void ServeWindow(Shared& shared, const LiveConfig& config, std::ostream& err) {
  Host host(shared, config, err);
  host.Loop();
}

}  // namespace platform::live
