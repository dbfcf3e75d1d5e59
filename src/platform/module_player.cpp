// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/module_player.h"

#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

xmp_context Ctx(void* p) { return static_cast<xmp_context>(p); }

}  // namespace

MusicStatus RowTimeline::At(int64_t t) const {
  auto it = std::upper_bound(rows_.begin(), rows_.end(), t,
                             [](int64_t v, const RowStart& r) { return v < r.sample; });
  if (it == rows_.begin()) return {};
  --it;
  return {it->position, it->row};
}

std::vector<uint8_t> ReadModuleFile(const std::string& path) {
  errno = 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) throw MusicError{kMusicFileDoesNotExist};
    if (e == ENOMEM) throw MusicError{kMusicOutOfMemory};
    throw MusicError{kMusicUnableToReadFile};
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f);
    bytes.insert(bytes.end(), buf, buf + n);
    if (n < sizeof buf) break;
  }
  bool failed = std::ferror(f) != 0;  // a directory reads as an error (EISDIR)
  std::fclose(f);
  if (failed) throw MusicError{kMusicUnableToReadFile};
  return bytes;
}

ModulePlayer::ModulePlayer(Sound sound) : ctx_(xmp_create_context()), sound_(sound) {
  if (!ctx_) throw MusicError{kMusicOutOfMemory};
}

ModulePlayer::~ModulePlayer() {
  Unload();
  xmp_free_context(Ctx(ctx_));
}

void ModulePlayer::Load(const std::string& path) { LoadFromMemory(ReadModuleFile(path)); }

void ModulePlayer::LoadFromMemory(const std::vector<uint8_t>& bytes) {
  Unload();
  if (bytes.empty()) throw MusicError{kMusicInvalidModule};
  // The kit plays S3M only: anything libxmp takes for another format is refused.
  xmp_test_info info{};
  if (xmp_test_module_from_memory(bytes.data(), static_cast<long>(bytes.size()), &info) != 0 ||
      std::strcmp(info.type, "Scream Tracker 3") != 0) {
    throw MusicError{kMusicInvalidModule};
  }
  int r = xmp_load_module_from_memory(Ctx(ctx_), bytes.data(), static_cast<long>(bytes.size()));
  if (r != 0) {
    if (r == -XMP_ERROR_SYSTEM && xmp_syserrno() == ENOMEM) throw MusicError{kMusicOutOfMemory};
    throw MusicError{kMusicInvalidModule};
  }
  const bool heard = sound_ == Sound::Heard;
  if (xmp_start_player(Ctx(ctx_), kSampleRate, heard ? 0 : XMP_FORMAT_MONO) != 0) {
    xmp_release_module(Ctx(ctx_));
    throw MusicError{kMusicHardwareFailure};
  }
  // A muted channel's voices are skipped by the mixer; the player runs on unchanged.
  if (!heard) {
    for (int channel = 0; channel < XMP_MAX_CHANNELS; ++channel) xmp_channel_mute(Ctx(ctx_), channel, 1);
  }
  loaded_ = true;
  rendered_ = 0;
  xmp_frame_info fi;
  xmp_get_frame_info(Ctx(ctx_), &fi);
  length_ = static_cast<int64_t>(fi.total_time) * kSampleRate / 1000;
}

void ModulePlayer::Unload() {
  if (!loaded_) return;
  xmp_end_player(Ctx(ctx_));
  xmp_release_module(Ctx(ctx_));
  loaded_ = false;
}

ModulePlayer::Tick ModulePlayer::RenderTick() {
  Tick tick;
  tick.start = rendered_;
  if (!loaded_ || xmp_play_frame(Ctx(ctx_)) != 0) {
    // No music to play: time still runs, in silent ticks of the default tempo.
    static const int16_t kSilence[2 * 882] = {};
    tick.samples = 882;
    tick.pcm = kSilence;
    rendered_ += tick.samples;
    return tick;
  }
  xmp_frame_info fi;
  xmp_get_frame_info(Ctx(ctx_), &fi);
  if (sound_ == Sound::Heard) {
    tick.samples = fi.buffer_size / 4;
    tick.pcm = static_cast<const int16_t*>(fi.buffer);
  } else {
    tick.samples = fi.buffer_size / 2;  // mono
  }
  tick.row_start = fi.frame == 0;
  tick.position = static_cast<uint16_t>(fi.pos);
  tick.row = static_cast<uint16_t>(fi.row);
  rendered_ += tick.samples;
  return tick;
}

}  // namespace platform
