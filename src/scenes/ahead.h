// SPDX-License-Identifier: GPL-3.0-or-later
// A page made ahead of its scene, on a thread of its own: a scene before it, which draws
// nothing from the generator, hands it the generator's state and the page to start
// from; its scene takes the result where it starts from that same state and page, else
// makes it itself.
// The thread is started at the title card, as one made later would cost its frame
// more than the work it takes off.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "frame/demo.h"
#include "scenes/precalc.h"

#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#define FC_AHEAD_THREADS 1
#else
#define FC_AHEAD_THREADS 0  // no threads on the page: every scene makes its own
#endif

namespace scenes {

// Make(seed, page) turns the page into the result, drawing from the generator state `seed`.
template <void (*Make)(SeedAhead&, frame::Page&)>
class PageAhead {
 public:
  // The run's own, in its Demo.
  static PageAhead& Of(frame::Demo& d) { return d.Globals<PageAhead>(); }

  // At the title card.
  void Prepare() {
#if FC_AHEAD_THREADS
    if (maker_.joinable()) return;
    try {
      maker_ = std::thread([this] { MakeWhenGiven(); });
    } catch (const std::system_error&) {
      // No thread to be had: the scene makes its own.
    }
#endif
  }

  // Hands over the generator's state and the page its scene is to start from; once a
  // run. The page is copied here; one that no one changes any more (a picture read at
  // the start) may be handed over as it stands, and the thread copies it.
  void Start(uint32_t seed, const frame::Page& page) {
    if (!maker_.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (given_) return;
      *own_from_ = page;  // not the thread's before it is given
    }
    StartFromUnchanging(seed, *own_from_);
  }
  void StartFromUnchanging(uint32_t seed, const frame::Page& page) {
    if (!maker_.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (given_) return;
      seed_ = seed;
      from_ = &page;
      given_ = true;
    }
    changed_.notify_all();
  }

  // The result into `page` and the generator after it into `seed`, where they are what
  // was handed over; false, and both untouched, otherwise.
  bool Take(uint32_t& seed, frame::Page& page) {
    if (!maker_.joinable()) return false;
    std::unique_lock<std::mutex> hold(lock_);
    if (!given_) return false;
    changed_.wait(hold, [this] { return made_; });
    if (seed_ != seed || *from_ != page) return false;
    page = *made_page_;
    seed = seed_after_;
    return true;
  }

  ~PageAhead() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    changed_.notify_all();
    if (maker_.joinable()) maker_.join();
  }

 private:
  void MakeWhenGiven() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return given_ || quit_; });
    if (!given_) return;
    hold.unlock();  // the made page is this thread's until made_
    *made_page_ = *from_;
    SeedAhead generator{seed_};
    Make(generator, *made_page_);
    hold.lock();
    seed_after_ = generator.RandSeed;
    made_ = true;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool given_ = false, made_ = false, quit_ = false;
  uint32_t seed_ = 0, seed_after_ = 0;
  const frame::Page* from_ = nullptr;
  std::unique_ptr<frame::Page> own_from_ = std::make_unique<frame::Page>(),
                               made_page_ = std::make_unique<frame::Page>();
  std::thread maker_;
};

}  // namespace scenes
