// The PC as the demo sees it: display memory, the colour registers, the mode switch,
// the retrace, the keyboard data port, the music kit and the console. Everything the
// demo touches of the outside world goes through this one interface.
#pragma once

#include <array>
#include <cstdint>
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

// Where the music stands, as the player's status query reports it.
struct MusicStatus {
  uint16_t position = 0;
  uint16_t row = 0;
};

// A failure of the music kit; `code` indexes the kit's message list.
struct MusicError {
  int code;
};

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
