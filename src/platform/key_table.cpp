// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/key_table.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "platform/keys.h"

namespace platform {

namespace {

constexpr std::array<uint8_t, 256> BuildUsbMap() {
  std::array<uint8_t, 256> map{};
  // A usage missing from the table must read as kKeyOther, not 0, which KeyPort takes to mean no
  // key event yet.
  for (uint8_t& c : map) c = kKeyOther;
  for (const KeyName& k : kKeyNames) map[k.usb] = k.set1;
  return map;
}

constexpr std::array<uint8_t, 256> kUsbMap = BuildUsbMap();

}  // namespace

uint8_t Set1CodeOfUsbUsage(int usage) {
  // A negative usage has to be caught here, before the cast to size_t turns it into a huge index.
  if (usage < 0 || usage >= static_cast<int>(kUsbMap.size())) return kKeyOther;
  return kUsbMap[static_cast<size_t>(usage)];
}

uint8_t Set1CodeOfDomCode(std::string_view code) {
  // A linear scan; the first matching entry wins.
  const KeyName* k =
      std::find_if(std::begin(kKeyNames), std::end(kKeyNames), [code](const KeyName& x) { return x.dom == code; });
  return k == std::end(kKeyNames) ? kKeyOther : k->set1;
}

}  // namespace platform
