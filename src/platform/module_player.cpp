// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/module_player.h"

#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/data_file.h"

namespace platform {

namespace {

xmp_context Ctx(void* p) { return static_cast<xmp_context>(p); }

// Unheard, libxmp mixes at its lowest rate: it still clears and converts a tick's
// buffer, but an eleventh of it. The ticks keep the heard length, which libxmp works
// out for an S3M as rate * 10.0 * 250.0 / tempo / 1000 in doubles, cut to a whole.
constexpr int kUnheardRate = 4000;
int HeardTickSamples(int tempo) {
  return static_cast<int>(kSampleRate * 10.0 * 250.0 / tempo / 1000);
}

}  // namespace

MusicStatus RowTimeline::At(int64_t t) const {
  auto it = std::upper_bound(rows_.begin(), rows_.end(), t,
                             [](int64_t v, const RowStart& r) { return v < r.sample; });
  if (it == rows_.begin()) return {};
  --it;
  return {it->position, it->row};
}

std::vector<uint8_t> ReadModuleFile(const std::string& path) {
  OpenedFile f = OpenDataFile(path);
  if (!f.file) {
    int e = f.error;
    if (e == ENOENT || e == ENOTDIR) throw MusicError{kMusicFileDoesNotExist};
    if (e == ENOMEM) throw MusicError{kMusicOutOfMemory};
    throw MusicError{kMusicUnableToReadFile, e == EISDIR ? "not a plain file" : std::strerror(e)};
  }
  // Sized before it is read: a huge file is refused without taking its memory.
  if (f.size > kMaxModuleBytes) {
    std::fclose(f.file);
    throw MusicError{kMusicOutOfMemory, std::to_string(f.size) + " bytes, more than the " +
                                            std::to_string(kMaxModuleBytes >> 20) +
                                            " MB a module can take"};
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(f.size));
  uint8_t buf[65536];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f.file);
    bytes.insert(bytes.end(), buf, buf + n);
    if (n < sizeof buf || bytes.size() > static_cast<size_t>(kMaxModuleBytes)) break;
  }
  int e = std::ferror(f.file) ? errno : 0;
  std::fclose(f.file);
  if (e != 0) throw MusicError{kMusicUnableToReadFile, std::strerror(e)};
  if (bytes.size() > static_cast<size_t>(kMaxModuleBytes)) throw MusicError{kMusicOutOfMemory};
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
  // The kit plays S3M only. libxmp probes its loaders in turn until one claims the
  // bytes, and some later probes (MED's) write outside their buffers on a bad file: so
  // only bytes S3M's probe claims (and with it ends the round) reach libxmp at all.
  if (bytes.size() < 0x60 || std::memcmp(bytes.data() + 0x2c, "SCRM", 4) != 0 || bytes[0x1d] != 0x10) {
    throw MusicError{kMusicInvalidModule};
  }
  // Anything an earlier probe takes for another format is refused too.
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
  // With no channels libxmp's ticks hold no samples, and its mono mixer crashes on them.
  xmp_module_info mi;
  xmp_get_module_info(Ctx(ctx_), &mi);
  if (mi.mod == nullptr || mi.mod->chn <= 0) {
    xmp_release_module(Ctx(ctx_));
    throw MusicError{kMusicInvalidModule};
  }
  const bool heard = sound_ == Sound::Heard;
  if (xmp_start_player(Ctx(ctx_), heard ? kSampleRate : kUnheardRate, heard ? 0 : XMP_FORMAT_MONO) != 0) {
    xmp_release_module(Ctx(ctx_));
    throw MusicError{kMusicHardwareFailure};
  }
  // A muted channel's voices are skipped by the mixer; the player runs on unchanged.
  if (!heard) {
    for (int channel = 0; channel < XMP_MAX_CHANNELS; ++channel) xmp_channel_mute(Ctx(ctx_), channel, 1);
  }
  xmp_frame_info fi;
  xmp_get_frame_info(Ctx(ctx_), &fi);
  length_ = static_cast<int64_t>(fi.total_time) * kSampleRate / 1000;
  // A module whose first tick holds no samples never moves time on: refuse it now
  // rather than wait on it for ever.
  bool plays = xmp_play_frame(Ctx(ctx_)) == 0;
  if (plays) xmp_get_frame_info(Ctx(ctx_), &fi);
  if (!plays || fi.buffer_size <= 0) {
    xmp_end_player(Ctx(ctx_));
    xmp_release_module(Ctx(ctx_));
    throw MusicError{kMusicInvalidModule};
  }
  first_tick_ready_ = true;
  loaded_ = true;
  rendered_ = 0;
}

void ModulePlayer::Unload() {
  first_tick_ready_ = false;
  if (!loaded_) return;
  xmp_end_player(Ctx(ctx_));
  xmp_release_module(Ctx(ctx_));
  loaded_ = false;
}

ModulePlayer::Tick ModulePlayer::RenderTick() {
  Tick tick;
  tick.start = rendered_;
  if (!loaded_) {
    // No music to play: time still runs, in silent ticks of the default tempo.
    static const int16_t kSilence[2 * 882] = {};
    tick.samples = 882;
    tick.pcm = kSilence;
    rendered_ += tick.samples;
    return tick;
  }
  bool ready = first_tick_ready_;
  first_tick_ready_ = false;
  // libxmp loops a song for ever; a player that ends has lost its place in it.
  if (!ready && xmp_play_frame(Ctx(ctx_)) != 0) throw MusicError{kMusicInvalidModule};
  xmp_frame_info fi;
  xmp_get_frame_info(Ctx(ctx_), &fi);
  if (sound_ == Sound::Heard) {
    tick.samples = fi.buffer_size / 4;
    tick.pcm = static_cast<const int16_t*>(fi.buffer);
  } else {
    tick.samples = HeardTickSamples(fi.bpm);
  }
  // Time that stops is a module the kit cannot play, wherever in the song it happens.
  if (tick.samples <= 0) throw MusicError{kMusicInvalidModule};
  tick.row_start = fi.frame == 0;
  tick.position = static_cast<uint16_t>(fi.pos);
  tick.row = static_cast<uint16_t>(fi.row);
  tick.pass = fi.loop_count;
  rendered_ += tick.samples;
  return tick;
}

}  // namespace platform
