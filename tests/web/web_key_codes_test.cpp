// SPDX-License-Identifier: GPL-3.0-or-later
// The page's key events as set-1 codes: KeyboardEvent.code names to the port's byte.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "platform/keys.h"
#include "platform/key_table.h"

namespace {

using platform::Set1CodeOfDomCode;

TEST(WebKeyCodes, Set1MakeCodes) {
  struct Case {
    const char* code;
    uint8_t set1;
  } cases[] = {
      {"Escape", 0x01}, {"Digit1", 0x02}, {"Digit2", 0x03}, {"Digit0", 0x0B}, {"KeyQ", 0x10},
      {"Enter", 0x1C},  {"KeyA", 0x1E},   {"KeyZ", 0x2C},   {"Space", 0x39},  {"F1", 0x3B},
      {"F10", 0x44},    {"F11", 0x57},    {"F12", 0x58},    {"Numpad1", 0x4F}, {"ShiftLeft", 0x2A},
      // Extended keys read as the byte after E0.
      {"ArrowUp", 0x48}, {"ControlRight", 0x1D}, {"NumpadEnter", 0x1C}, {"MetaLeft", 0x5B},
  };
  for (const Case& c : cases) EXPECT_EQ(Set1CodeOfDomCode(c.code), c.set1) << c.code;
}

TEST(WebKeyCodes, OnlyEscapeAndDigit1ReadAsTheDemosKeys) {
  // The 1 of the keypad, media keys, keys set 1 never had, and events without a code
  // (some on-screen keyboards) are another key to the demo.
  for (const char* code : {"Numpad1", "MediaPlayPause", "F13", "Unidentified", "", "escape", "Esc", "1"}) {
    uint8_t c = Set1CodeOfDomCode(code);
    EXPECT_NE(c, platform::kKeyEsc) << code;
    EXPECT_NE(c, platform::kKeyOne) << code;
    EXPECT_EQ(c & platform::kBreak, 0) << code;
  }
  EXPECT_EQ(Set1CodeOfDomCode("MediaPlayPause"), platform::kKeyOther);
  EXPECT_EQ(Set1CodeOfDomCode(""), platform::kKeyOther);
}

TEST(KeyTable, EachKeyHasOneRow) {
  // A second row for a usage or a name would leave the window and the page apart.
  std::set<int> usages;
  std::set<std::string_view> names;
  for (const platform::KeyName& k : platform::kKeyNames) {
    EXPECT_TRUE(usages.insert(k.usb).second) << "usage " << k.usb;
    EXPECT_TRUE(names.insert(k.dom).second) << k.dom;
    EXPECT_EQ(platform::Set1CodeOfUsbUsage(k.usb), k.set1) << k.dom;
  }
}

}  // namespace
