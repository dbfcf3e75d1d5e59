// The keyboard port of live play: the level of the last key event, with an Esc press
// held until the demo has read it (or the plain level when asked for).
#include <gtest/gtest.h>

#include <vector>

#include "platform/keyboard_port.h"
#include "platform/keys.h"

namespace {

using platform::kBreak;
using platform::kKeyEsc;
using platform::kKeyOne;
using platform::KeyboardPort;

// Plays short scripts of key events and reads on a KeyboardPort and checks what each read returns.
// A case is a list of steps; Play feeds them to the port in order, and a failed read reports the
// case's text and the read's number. The two tests cover the port's two modes: by default an Esc
// press waits for a read, and with `true` a read gives the plain level.
constexpr uint8_t kA = 0x1E;

enum Op { kPress, kRepeat, kRelease, kFocusLost, kRead };
struct Step {
  Op op;
  // The defaults let a step name only what it uses; a read writes key 0 just to reach `want`.
  uint8_t key = 0;
  uint8_t want = 0;  // for kRead
};

struct Case {
  const char* what;
  std::vector<Step> steps;
};

void Play(KeyboardPort& port, const Case& c) {
  int n = 0;
  for (const Step& s : c.steps) {
    switch (s.op) {
      case kPress: port.Press(s.key, false); break;
      // The second argument marks an auto-repeat, which must not count as a new press.
      case kRepeat: port.Press(s.key, true); break;
      case kRelease: port.Release(s.key); break;
      case kFocusLost: port.FocusLost(); break;
      case kRead: EXPECT_EQ(port.Read(), s.want) << c.what << ", read " << ++n; break;
    }
  }
}

// The held Esc comes out first, then the level of the last event: Esc pressed and A tapped gives
// kKeyEsc, then 0x1E with kBreak.
TEST(KeyboardPort, AnEscPressIsHeldUntilARead) {
  const Case cases[] = {
      {"nothing yet", {{kRead, 0, 0}}},
      {"a short press between two reads",
       {{kPress, kKeyEsc}, {kRelease, kKeyEsc}, {kRead, 0, kKeyEsc}, {kRead, 0, kKeyEsc | kBreak}}},
      {"a press, then another key tapped before the read",
       {{kPress, kKeyEsc}, {kPress, kA}, {kRelease, kA}, {kRead, 0, kKeyEsc}, {kRead, 0, kA | kBreak}}},
      {"held: every read sees it",
       {{kPress, kKeyEsc}, {kRead, 0, kKeyEsc}, {kRepeat, kKeyEsc}, {kRead, 0, kKeyEsc}, {kRead, 0, kKeyEsc}}},
      {"a repeat after the read brings no second press",
       {{kPress, kKeyEsc}, {kRead, 0, kKeyEsc}, {kRelease, kKeyEsc}, {kRepeat, kKeyEsc}, {kRead, 0, kKeyEsc | kBreak}}},
      {"the focus goes before the read: the press still counts",
       {{kPress, kKeyEsc}, {kFocusLost}, {kRead, 0, kKeyEsc}, {kRead, 0, kKeyEsc | kBreak}}},
      {"only Esc is held: a short 1 is gone",
       {{kPress, kKeyOne}, {kRelease, kKeyOne}, {kRead, 0, kKeyOne | kBreak}}},
      {"the 1 key held", {{kPress, kKeyOne}, {kRead, 0, kKeyOne}}},
      {"1 held when the focus goes", {{kPress, kKeyOne}, {kFocusLost}, {kRead, 0, kKeyOne | kBreak}}},
      {"two presses before one read are one", {{kPress, kKeyEsc}, {kRelease, kKeyEsc}, {kPress, kKeyEsc},
                                               {kRelease, kKeyEsc}, {kRead, 0, kKeyEsc}, {kRead, 0, kKeyEsc | kBreak}}},
  };
  for (const Case& c : cases) {
    // A new port for each case, since a held press or the last level would carry over into the
    // next.
    KeyboardPort port;
    Play(port, c);
  }
}

TEST(KeyboardPort, ExactIsThePlainLevel) {
  const Case cases[] = {
      {"a short press is gone by the read", {{kPress, kKeyEsc}, {kRelease, kKeyEsc}, {kRead, 0, kKeyEsc | kBreak}}},
      {"held", {{kPress, kKeyEsc}, {kRead, 0, kKeyEsc}}},
      {"another key after Esc", {{kPress, kKeyEsc}, {kPress, kA}, {kRead, 0, kA}}},
      {"the focus goes", {{kPress, kKeyEsc}, {kFocusLost}, {kRead, 0, kKeyEsc | kBreak}}},
  };
  for (const Case& c : cases) {
    KeyboardPort port(true);
    Play(port, c);
  }
}

}  // namespace
