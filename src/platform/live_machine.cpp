/*
 * Runs the demo on a thread of its own while the calling thread keeps SDL's window, events and
 * drawing. The demo draws into a private screen and colour table; at each wait or music poll the
 * machine checks for an exit and, once a retrace instant has passed, copies a changed picture into
 * the shared state and wakes the main thread. That thread's loop takes events, carries out open
 * and close requests, then scales and shows the newest frame. Opening and closing block the demo
 * thread until the loop answers, so the loop must run as long as the demo does.
 */
#include "platform/live_machine.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/interrupt.h"
#include "platform/live_keys.h"
#include "platform/live_sound.h"
#include "platform/module_player.h"
#include "platform/virtual_machine.h"

namespace platform {

namespace {

constexpr int kExitWindowClosed = 1;
constexpr int kExitNoDisplay = 3;

std::string NoDisplayMessage(const std::string& why) {
  return "cannot open a display (" + why + "); run with --record FILE or --headless to play without one";
}

// Both conversions round down: 1,000,000 ns is 44.1 samples and gives 44, and 44 samples give
// 997,732 ns back.
int64_t SamplesIn(int64_t ns) { return ns * kSampleRate / 1'000'000'000; }
int64_t NsOf(int64_t samples) { return samples * 1'000'000'000 / kSampleRate; }

// The deadline is fixed once as an absolute time, so a signal that interrupts the sleep restarts
// it with the same end and cannot lengthen it. clock_nanosleep returns the error itself instead of
// setting errno.
void SleepNs(int64_t ns) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t at = static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec + ns;
  ts.tv_sec = static_cast<time_t>(at / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(at % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// What the demo thread and the main thread share. The frame is copied in and out under
// the lock; nobody draws while holding it.
struct Shared {
  enum class Request { kNone, kOpen, kClose };

  std::mutex mu;
  std::condition_variable cv;
  Request request = Request::kNone;
  bool request_done = false;
  std::string request_error;
  bool demo_done = false;

  DisplayMemory screen{};
  DacRegisters dac{};
  uint64_t seq = 0;

  KeyPort port;
  std::atomic<bool> closed{false};  // the window was closed
  std::atomic<bool> window_open{false};
  // True while a wake event sits unhandled in SDL's queue. The exchange in Wake() lets one through
  // at a time, so a fast demo cannot fill the queue; Host::Handle clears the flag before the
  // newest frame is read, so a later frame queues a fresh event.
  std::atomic<bool> wake_pending{false};
  uint32_t wake_event = 0;

  // Wakes the main thread: from its condition wait without a window, from its event
  // wait with one.
  void Wake() {
    cv.notify_all();
    if (window_open.load() && !wake_pending.exchange(true)) {
      SDL_Event e{};
      e.type = wake_event;
      SDL_PushEvent(&e);
    }
  }
};

// ---------------------------------------------------------------------------
// The demo thread's side.

class LiveMachine : public Machine {
 public:
  LiveMachine(Shared& shared, LiveSound& sound, std::ostream& out, bool sync_report)
      : shared_(shared), sound_(sound), out_(out), sync_report_(sync_report), boot_ns_(SteadyNowNs()) {}

  // The demo draws here without a lock, because the main thread sees only the copy that PublishDue
  // makes.
  DisplayMemory& Screen() override { return screen_; }

  void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) override {
    // Three bytes an entry: index 255 fills bytes 765 to 767, the end of the table. The mask drops
    // high bits, so 64 is stored as 0.
    dac_[3 * index] = r & 63;
    dac_[3 * index + 1] = g & 63;
    dac_[3 * index + 2] = b & 63;
  }

  void SetMode(uint8_t mode) override {
    if (mode == kGraphicsMode && mode_ != kGraphicsMode) {
      CheckExit();
      // Blocks until the main thread has tried to open the window. On failure the throw comes
      // before mode_ is changed, so the machine still counts as being in its old mode.
      std::string error = Ask(Shared::Request::kOpen);
      if (!error.empty()) throw MachineExit{kExitNoDisplay, NoDisplayMessage(error)};
      // Retraces that passed while the window was opening are written off, so the next publish
      // waits for a new one.
      last_k_ = Now() / kSamplesPerRetrace;
    } else if (mode != kGraphicsMode && mode_ == kGraphicsMode) {
      Ask(Shared::Request::kClose);
    }
    // Setting graphics mode again while already in it asks for no window but still clears the
    // screen and reloads the colours.
    mode_ = mode;
    screen_.fill(0);
    dac_ = DefaultDac();
  }

  void WaitRetrace() override {
    CheckExit();
    int64_t t = Now();
    // Goes to the next multiple of 630 samples, strictly after now: from 1000 it waits for 1260,
    // and from exactly 1260 for 1890.
    SleepUntil((t / kSamplesPerRetrace + 1) * kSamplesPerRetrace);
    PublishDue(Now());
  }

  uint8_t ReadKeyboardPort() override { return shared_.port.Read(); }

  void StartMusic(const std::string& path) override {
    // Loaded before anything else changes: if Load throws, the sound and the fields below stay as
    // they were.
    auto player = std::make_unique<ModulePlayer>();
    player->Load(path);
    sound_.Start(std::move(player));
    started_ = true;
    playing_ = true;
    // With started_ set, Now() reads the sound's clock instead of the time since construction. A
    // retrace number left from the old clock, if larger, would hold back every frame until the new
    // clock had passed it.
    last_k_ = 0;
    last_index_ = -1;
    last_poll_t_ = -1;
  }

  MusicStatus PollMusic() override {
    CheckExit();
    if (!started_) return {};
    int64_t t = Now();
    LiveSound::Lookup l = Look(t);
    if (l.index == last_index_) {
      // Nothing new: rest as long as a poll takes on the virtual machine, never past
      // the next row start, so cues are met on time and Esc is seen within a frame.
      int64_t wake = t + kSamplesPerPoll;
      // With t at 1000 the rest ends at 1063, or at 1030 if the next row starts there. A
      // next_sample not after t is ignored.
      if (playing_ && l.next_sample > t) wake = std::min(wake, l.next_sample);
      SleepUntil(wake);
      // The time and the row are looked up again after the rest, so the caller gets the state at
      // waking and not the one from before.
      t = Now();
      l = Look(t);
    }
    // Counts only a step of exactly one row, seen within 1260 samples (about 28.6 ms) of the
    // previous poll. A longer gap or a skipped row would measure the demo's absence, not its lag.
    // After StartMusic last_poll_t_ is -1, so the first poll never counts.
    if (sync_report_ && playing_ && l.index == last_index_ + 1 && last_poll_t_ >= 0 &&
        t - last_poll_t_ <= 2 * kSamplesPerRetrace) {
      // A row change that the demo was watching for: when it saw it.
      seen_.push_back({SteadyNowNs(), l.sample});
    }
    last_index_ = l.index;
    last_poll_t_ = t;
    PublishDue(t);
    return l.status;
  }

  void StopMusic() override {
    if (!playing_) return;
    // Look() answers from this instant once playing_ is false, so later polls keep reporting the
    // place where the music stopped. Now() goes on reading the sound's clock, since started_ stays
    // true.
    stop_t_ = Now();
    sound_.Stop();
    playing_ = false;
  }

  bool MusicPlaying() const override { return playing_; }

  void ConsoleWrite(std::string_view text) override {
    out_ << text;
    out_.flush();
  }

  // Reads seen_ without a lock, so the demo thread must have been joined first. Rows for which the
  // sound gives a negative time are left out.
  std::string SyncReport() {
    std::vector<double> ms;
    for (const Seen& s : seen_) {
      int64_t heard = sound_.SampleTimeNs(s.sample);
      if (heard >= 0) ms.push_back(static_cast<double>(s.t_ns - heard) / 1e6);
    }
    std::string text = "sync: ";
    if (ms.empty()) return text + "no row change was watched (" + sound_.Describe() + ")\n";
    std::sort(ms.begin(), ms.end());
    // An even count takes the mean of the middle two: -2, 1, 3, 8 gives 2.
    double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    // Largest by distance from zero, with its sign kept. After sorting only the two ends can
    // qualify: -9, 1, 4 gives -9, and -2, 1, 3, 8 gives 8.
    double largest = std::max(-ms.front(), ms.back()) == -ms.front() ? ms.front() : ms.back();
    char line[256];
    std::snprintf(line, sizeof line,
                  "%zu row changes seen by polls; poll minus sound: median %.2f ms, largest %.2f ms "
                  "(one frame is 14.29 ms)\n",
                  ms.size(), median, largest);
    return text + line + "sync: " + sound_.Describe() + "\n";
  }

 private:
  struct Seen {
    // When the poll saw the row, in steady clock nanoseconds; `sample` is where the row starts in
    // the music.
    int64_t t_ns;
    int64_t sample;
  };

  int64_t Now() {
    // Before the module starts, retraces still come 70 times a second.
    return started_ ? sound_.Played() : SamplesIn(SteadyNowNs() - boot_ns_);
  }

  LiveSound::Lookup Look(int64_t t) { return sound_.At(playing_ ? t : stop_t_); }

  void CheckExit() {
    // `closed` is never reset, so every later check throws too. The empty reason makes RunLive
    // return the code without printing a message.
    if (shared_.closed.load()) throw MachineExit{kExitWindowClosed, ""};
    CheckInterrupt();
  }

  void SleepUntil(int64_t sample) {
    for (;;) {
      CheckExit();
      int64_t t = Now();
      // The clock is read afresh after each sleep, because the sound's clock need not keep pace
      // with the one SleepNs uses. Only Now() decides when the wait is over.
      if (t >= sample) return;
      // Short steps at most, so a stalled clock or a closed window is noticed.
      SleepNs(std::min<int64_t>(NsOf(sample - t) + 1000, 20'000'000));
    }
  }

  // The frame of every retrace instant that has passed, as the screen stands now.
  void PublishDue(int64_t t) {
    if (mode_ != kGraphicsMode) return;
    // However many retraces were missed, one frame goes out: with last_k_ at 5 and t at 5100, k is
    // 8 and the picture is published once.
    int64_t k = t / kSamplesPerRetrace;
    if (k <= last_k_) return;
    last_k_ = k;
    // An unchanged picture is not sent again, though its retrace has been counted above.
    // published_ lets the very first frame through even if it equals the zeroed shown_ copies.
    if (published_ && screen_ == shown_screen_ && dac_ == shown_dac_) return;
    published_ = true;
    shown_screen_ = screen_;
    shown_dac_ = dac_;
    {
      std::lock_guard<std::mutex> lk(shared_.mu);
      shared_.screen = screen_;
      shared_.dac = dac_;
      ++shared_.seq;
    }
    shared_.Wake();
  }

  // A request that only the main thread can carry out; returns its error, "" if done.
  std::string Ask(Shared::Request request) {
    // Only the demo thread calls this, so one request is outstanding at a time. Everything is set
    // under the lock, and the wait releases it so that ServeRequest can get in. The predicate is
    // needed because the condition variable also wakes for no reason or for other news.
    std::unique_lock<std::mutex> lk(shared_.mu);
    shared_.request = request;
    shared_.request_done = false;
    shared_.request_error.clear();
    shared_.Wake();
    shared_.cv.wait(lk, [this] { return shared_.request_done; });
    shared_.request = Shared::Request::kNone;
    return shared_.request_error;
  }

  Shared& shared_;
  LiveSound& sound_;
  std::ostream& out_;
  const bool sync_report_;
  const int64_t boot_ns_;

  DisplayMemory screen_{};
  DacRegisters dac_{};
  uint8_t mode_ = kTextMode;
  bool started_ = false;
  bool playing_ = false;
  // The time StopMusic was called; Look() uses it whenever playing_ is false.
  int64_t stop_t_ = 0;
  // Number of the last retrace dealt with, on whichever clock Now() is using.
  int64_t last_k_ = 0;
  int64_t last_index_ = -1;
  int64_t last_poll_t_ = -1;

  bool published_ = false;
  DisplayMemory shown_screen_{};
  DacRegisters shown_dac_{};
  std::vector<Seen> seen_;
};

// ---------------------------------------------------------------------------
// The main thread's side: the window and the picture.

bool IsSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  // Six characters are compared, so the names "opengl", "opengles" and "opengles2" all pass.
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  // Fetched through SDL, so the program need not link to GL. The query needs a current GL context,
  // which is why it is made right after the renderer is created. Any doubt returns false, which
  // keeps the renderer.
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get) return false;
  const char* name = reinterpret_cast<const char*>(get(0x1F01));  // GL_RENDERER
  if (!name) return false;
  for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (std::strstr(name, cpu)) return true;
  }
  return false;
}

class Host {
 public:
  Host(Shared& shared, const LiveConfig& config) : shared_(shared), config_(config) {}
  ~Host() { CloseWindow(); }

  void Loop() {
    for (;;) {
      if (window_) {
        SDL_Event e;
        // The whole queue is drained before drawing, so a burst of events costs one redraw at
        // most. The timeout lets the loop look at requests and frames even if no event comes.
        if (SDL_WaitEventTimeout(&e, 20)) {
          Handle(e);
          while (SDL_PollEvent(&e)) Handle(e);
        }
      } else {
        std::unique_lock<std::mutex> lk(shared_.mu);
        shared_.cv.wait_for(lk, std::chrono::milliseconds(50), [this] {
          return (shared_.request != Shared::Request::kNone && !shared_.request_done) || shared_.demo_done;
        });
      }
      ServeRequest();
      {
        std::lock_guard<std::mutex> lk(shared_.mu);
        // Returns with the window possibly still open; RunLive closes it after joining the demo
        // thread.
        if (shared_.demo_done) return;
      }
      if (window_) PresentNewest();
    }
  }

  // May be called repeatedly, since each handle is nulled once destroyed. window_open goes first
  // so that Wake() stops queueing events, then textures, renderer and window go in order of
  // dependence.
  void CloseWindow() {
    shared_.window_open.store(false);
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
  void ServeRequest() {
    Shared::Request r;
    {
      std::lock_guard<std::mutex> lk(shared_.mu);
      if (shared_.request == Shared::Request::kNone || shared_.request_done) return;
      // The request is copied and the lock dropped before acting on it: OpenWindow ends in
      // PresentNewest, which takes the same non-recursive mutex and would deadlock.
      r = shared_.request;
    }
    std::string error;
    if (r == Shared::Request::kOpen) error = OpenWindow();
    else CloseWindow();
    {
      std::lock_guard<std::mutex> lk(shared_.mu);
      shared_.request_error = error;
      shared_.request_done = true;
    }
    shared_.cv.notify_all();
  }

  std::string OpenWindow() {
    if (window_) return "";
    // The 200 lines are stretched by 6/5 to 240, so a scale of 3 gives 960 by 720. Starting in
    // fullscreen, this size is what the first toggle returns to.
    windowed_w_ = kScreenWidth * config_.scale;
    windowed_h_ = kScreenHeight * 6 / 5 * config_.scale;  // 4:3
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (config_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(config_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               windowed_w_, windowed_h_, flags);
    if (!window_) return SDL_GetError();
    if (!CreateRenderer()) {
      // Copied before CloseWindow, whose SDL calls could replace the message.
      std::string e = SDL_GetError();
      CloseWindow();
      return e;
    }
    SDL_StopTextInput();
    SDL_ShowWindow(window_);
    if (config_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    shared_.window_open.store(true);
    // No published seq has this value, so the shared frame is taken at once, even one this host
    // showed in an earlier window.
    shown_seq_ = ~uint64_t{0};
    dirty_ = true;
    PresentNewest();
    return "";
  }

  bool CreateRenderer() {
    // Vsync only where the display has a refresh of its own; a virtual X server has
    // none, and SDL would then pace presents at its own 60-odd Hz.
    SDL_DisplayMode mode{};
    int display = SDL_GetWindowDisplayIndex(window_);
    bool vsync = SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0;
    // A driver named in the environment is respected, even if it turns out to be GL drawn by the
    // CPU.
    bool chosen = std::getenv("SDL_RENDER_DRIVER") != nullptr;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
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
      // ScaleFrame writes 32-bit pixels laid out as 0xRRGGBB, so a surface with any other layout
      // is left to SDL's software renderer.
      if (fb->format->BytesPerPixel == 4 && fb->format->Rmask == 0xFF0000 && fb->format->Gmask == 0xFF00 &&
          fb->format->Bmask == 0xFF) {
        surface_ = true;
        return true;
      }
    }
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    return renderer_ != nullptr;
  }

  void Handle(const SDL_Event& e) {
    if (e.type == shared_.wake_event) {
      shared_.wake_pending.store(false);
      return;
    }
    switch (e.type) {
      case SDL_QUIT:
        // Only a flag is raised. The window stays until the demo thread meets it in CheckExit and
        // unwinds.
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
            dirty_ = true;
            break;
          default: break;
        }
        break;
      case SDL_KEYDOWN:
        shared_.port.Press(e.key.keysym.scancode, e.key.repeat != 0);
        // Repeats are excluded, or holding the key would flip the mode over and over. The key has
        // already gone to the port, so the demo gets it as well.
        if (!e.key.repeat && (e.key.keysym.scancode == SDL_SCANCODE_F11 ||
                              (e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)))) {
          ToggleFullscreen();
        }
        break;
      case SDL_KEYUP:
        shared_.port.Release(e.key.keysym.scancode);
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        // Makes UpdateGeometry rebuild the textures even though the size is the same.
        lost_textures_ = true;
        dirty_ = true;
        break;
      default: break;
    }
  }

  void ToggleFullscreen() {
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
      SDL_SetWindowFullscreen(window_, 0);
      SDL_SetWindowSize(window_, windowed_w_, windowed_h_);  // SDL keeps the full size otherwise
      SDL_ShowCursor(SDL_ENABLE);
    } else {
      // The size is saved before the switch, while it is still the windowed one.
      SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
      SDL_ShowCursor(SDL_DISABLE);
    }
    dirty_ = true;
  }

  void UpdateGeometry() {
    int w = 0, h = 0;
    if (surface_) {
      if (SDL_Surface* fb = SDL_GetWindowSurface(window_)) w = fb->w, h = fb->h;
    } else if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) {
      SDL_GetWindowSize(window_, &w, &h);
    }
    Viewport v = ComputeViewport(w, h, config_.scaling);
    // Position is left out on purpose: a picture that only moves keeps its textures, and view_
    // takes the new place either way.
    bool same = v.dst.w == view_.dst.w && v.dst.h == view_.dst.h && v.prescale_x == view_.prescale_x &&
                v.prescale_y == view_.prescale_y && !lost_textures_;
    view_ = v;
    clear_all_ = true;
    if (surface_) {
      bool sharp = config_.scaling == Scaling::kSharp;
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
    // Without src_, Draw shows only the cleared background, and the next geometry update tries
    // again. A missing mid_ costs only the sharp step: Draw then copies src_ straight to the
    // window.
    if (!src_) return;
    SDL_SetTextureBlendMode(src_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(src_, SDL_ScaleModeNearest);
    if (config_.scaling == Scaling::kSharp) {
      mid_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               kScreenWidth * view_.prescale_x, kScreenHeight * view_.prescale_y);
      if (mid_) {
        SDL_SetTextureBlendMode(mid_, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(mid_, SDL_ScaleModeLinear);
      }
    }
  }

  void PresentNewest() {
    bool fresh = false;
    {
      // The lock covers only the copy, so the demo thread never waits for a slow or vsynced
      // present.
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
    // Cleared before drawing, because DrawOnSurface may set it again to ask for another placement.
    dirty_ = false;
    Draw();
  }

  void Draw() {
    uint32_t argb[256];
    PaletteToArgb(dac_, argb);
    if (surface_) {
      DrawOnSurface(argb);
      return;
    }
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect dst{view_.dst.x, view_.dst.y, view_.dst.w, view_.dst.h};
    void* pixels = nullptr;
    int pitch = 0;
    if (src_ && SDL_LockTexture(src_, nullptr, &pixels, &pitch) == 0) {
      for (int y = 0; y < kScreenHeight; ++y) {
        // The pitch is in bytes and may exceed the 1280 that 320 pixels need, so each row is found
        // from it.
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
    SDL_RenderPresent(renderer_);
  }

  void DrawOnSurface(const uint32_t argb[256]) {
    // Fetched for every frame, because a resize makes the earlier surface pointer invalid.
    SDL_Surface* fb = SDL_GetWindowSurface(window_);
    if (!fb || view_.dst.x + view_.dst.w > fb->w || view_.dst.y + view_.dst.h > fb->h) {
      dirty_ = true;  // the window changed under us; place it again next time
      return;
    }
    if (SDL_MUSTLOCK(fb) && SDL_LockSurface(fb) != 0) return;
    // The bars stay black between frames; only a new size or an expose clears them.
    if (clear_all_) SDL_FillRect(fb, nullptr, 0);
    // Byte address of the picture's top left pixel: four bytes a pixel, so an x of 40 skips 160
    // bytes.
    auto* at = static_cast<uint8_t*>(fb->pixels) + view_.dst.y * fb->pitch + view_.dst.x * 4;
    ScaleFrame(screen_, argb, taps_x_, taps_y_, reinterpret_cast<uint32_t*>(at), fb->pitch, rows_);
    if (SDL_MUSTLOCK(fb)) SDL_UnlockSurface(fb);
    if (clear_all_) {
      // The bars were just repainted, so the whole window goes out; on other frames the picture's
      // rectangle is enough.
      SDL_UpdateWindowSurface(window_);
    } else {
      SDL_Rect dst{view_.dst.x, view_.dst.y, view_.dst.w, view_.dst.h};
      SDL_UpdateWindowSurfaceRects(window_, &dst, 1);
    }
    clear_all_ = false;
  }

  Shared& shared_;
  const LiveConfig& config_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* src_ = nullptr;
  SDL_Texture* mid_ = nullptr;
  bool surface_ = false;  // drawn by us into the window's framebuffer, no renderer
  bool clear_all_ = true;
  bool dirty_ = true;
  bool lost_textures_ = false;
  int windowed_w_ = 0, windowed_h_ = 0;
  Viewport view_{};
  std::vector<Tap> taps_x_, taps_y_;
  std::vector<uint32_t> rows_;
  // The seq of the frame held in screen_ and dac_.
  uint64_t shown_seq_ = ~uint64_t{0};
  DisplayMemory screen_{};
  DacRegisters dac_{};
};

}  // namespace

int RunLive(const LiveConfig& config, std::ostream& out, std::ostream& err,
            const std::function<int(Machine&)>& demo) {
  // Ctrl+C stays ours: the demo sees it at its next wait and unwinds.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    err << "firechronicle: " << NoDisplayMessage(SDL_GetError()) << "\n";
    return kExitNoDisplay;
  }
  // Without DISPLAY, SDL quietly falls back to drivers that show nothing.
  const char* driver = SDL_GetCurrentVideoDriver();
  // A driver named in SDL_VIDEODRIVER was asked for, so even one that shows nothing is accepted
  // then.
  if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
      !std::getenv("SDL_VIDEODRIVER")) {
    SDL_Quit();
    err << "firechronicle: " << NoDisplayMessage("none found") << "\n";
    return kExitNoDisplay;
  }
  // Failing here does not stop the run; LiveSound is told whether audio is there.
  bool audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;

  int code = 0;
  std::string reason;
  std::exception_ptr failure;
  {
    // This block ends before SDL_Quit, so the sound and the window host are destroyed while SDL is
    // still up. `shared` is declared first and so outlives everything that refers to it.
    Shared shared;
    shared.wake_event = SDL_RegisterEvents(1);
    LiveSound sound(audio);
    LiveMachine machine(shared, sound, out, config.sync_report);
    Host host(shared, config);
    std::thread runner([&] {
      try {
        code = demo(machine);
      } catch (const MachineExit& e) {
        code = e.code;
        reason = e.reason;
      } catch (...) {
        // An exception leaving a thread's function would end the process, so it is carried over
        // and rethrown on the calling thread after SDL is shut down.
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lk(shared.mu);
        // Set under the lock so that the loop cannot miss it between testing its condition and
        // going to sleep.
        shared.demo_done = true;
      }
      shared.Wake();
    });
    host.Loop();
    // After the join, `code`, `reason`, `failure` and the machine's records can be read without a
    // lock.
    runner.join();
    host.CloseWindow();
    if (config.sync_report) {
      out << machine.SyncReport();
      out.flush();
    }
  }
  SDL_Quit();
  if (failure) std::rethrow_exception(failure);
  if (!reason.empty()) err << "firechronicle: " << reason << "\n";
  return code;
}

}  // namespace platform
