// SPDX-License-Identifier: GPL-3.0-or-later
// The PC as the demo sees it: display memory, the colour registers, the mode switch,
// the retrace, the keyboard data port, the music kit and the console. Everything the
// demo touches of the outside world goes through this one interface.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenBytes = kScreenWidth * kScreenHeight;

using DisplayMemory = std::array<uint8_t, kScreenBytes>;
// 256 entries of r, g, b, each the 6 bits the DAC keeps.
using DacRegisters = std::array<uint8_t, 768>;

inline constexpr uint8_t kTextMode = 0x03;
inline constexpr uint8_t kGraphicsMode = 0x13;

// 6-bit DAC value to 8 bits, the same rule everywhere a frame is shown.
inline uint8_t Expand6(uint8_t c) { return static_cast<uint8_t>((c << 2) | (c >> 4)); }

// Time is counted in samples of the sound; the retrace comes 70 times a second and
// a music poll costs a tenth of a frame.
inline constexpr int kSampleRate = 44100;
inline constexpr int64_t kSamplesPerRetrace = 630;  // 44100 / 70
inline constexpr int64_t kSamplesPerPoll = 63;

// Where the music stands, as the player's status query reports it.
struct MusicStatus {
  uint16_t position = 0;
  uint16_t row = 0;
  // For giving up a wait that can never end: the row starts heard so far, the index of
  // the first row of the song's repeating part and the rows of one pass of it. A
  // cycle_rows of 0: not known yet, or a machine that never gives up.
  int64_t rows_heard = 0;
  int64_t repeat_start = 0;
  int64_t cycle_rows = 0;
  // The row in which the last scripted key event came (0 without a script): a wait
  // counts its pass from there at the earliest. While one still lies ahead the
  // machine reports a cycle_rows of 0.
  int64_t quiet_from = 0;
};

// A failure of the music kit; `code` indexes the kit's message list, `detail` says
// more for our own line after the kit's (may be empty).
struct MusicError {
  int code;
  std::string detail = {};
};

// Error codes of the kit that the loader's failures map to.
enum MusicErrorCode : int {
  kMusicOutOfMemory = 2,
  kMusicUnableToOpenFile = 13,
  kMusicUnableToReadFile = 14,
  kMusicInvalidModule = 15,
  kMusicHardwareFailure = 21,
  kMusicFileDoesNotExist = 23,
};

// The kit's messages, by error code 0..37.
inline constexpr const char* kMusicErrorMessages[] = {
    "OK",
    "Undefined error",
    "Out of conventional memory",
    "Conventional memory heap corrupted",
    "Invalid conventional memory block",
    "Out of EMS memory",
    "EMS memory heap corrupted",
    "Invalid EMS memory block",
    "Expanded Memory Manager failure",
    "Out of soundcard memory",
    "Soundcard memory heap corrupted",
    "Invalid soundcard memory block",
    "Out of instrument handles",
    "Unable to open file",
    "Unable to read file",
    "Invalid module file",
    "Invalid instrument in module",
    "Invalid pattern data in module",
    "Invalid channel number",
    "Invalid instrument handle",
    "Sound Device channels not open",
    "Sound Device hardware failure",
    "Invalid function arguments",
    "File does not exist",
    "Invalid file handle",
    "Access denied",
    "File exists",
    "Too many open files",
    "Disk full",
    "Unexpected end of file",
    "Invalid path",
    "Unable to write file",
    "Unable to lock Virtual DMA buffer",
    "Unable to use Virtual DMA Services",
    "Invalid Virtual DMA Service version",
    "DPMI failure",
    "Invalid segment descriptor",
    "Out of system resources",
};

inline const char* MusicErrorMessage(int code) {
  if (code < 0 || code >= static_cast<int>(std::size(kMusicErrorMessages))) return kMusicErrorMessages[1];
  return kMusicErrorMessages[code];
}

class Machine {
 public:
  virtual ~Machine() = default;

  // The 64000 bytes of mode 0x13 display memory.
  virtual DisplayMemory& Screen() = 0;
  // Port 0x3C8 index, then r, g, b to 0x3C9; the DAC keeps the low 6 bits.
  virtual void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) = 0;
  // BIOS mode set: clears the screen and loads the default colour registers.
  virtual void SetMode(uint8_t mode) = 0;
  // Returns at the end of the next vertical retrace.
  virtual void WaitRetrace() = 0;
  // Port 0x60: the code of the last key event, 0 before any.
  virtual uint8_t ReadKeyboardPort() = 0;

  // Loads the module at `path` and starts it from its first order. Throws MusicError.
  virtual void StartMusic(const std::string& path) = 0;
  virtual MusicStatus PollMusic() = 0;
  virtual void StopMusic() = 0;
  virtual bool MusicPlaying() const = 0;

  // Text-mode console output, flushed as written.
  virtual void ConsoleWrite(std::string_view text) = 0;
};

// The colour registers after a BIOS switch to mode 0x13.
const DacRegisters& DefaultDac();

}  // namespace platform
