// SPDX-License-Identifier: GPL-3.0-or-later
// The conditions a scene waits for on the music.
#pragma once

#include <cstdint>

#include "frame/types.h"

namespace frame {

struct Cue {
  enum class Kind : uint8_t { Position, Row, RowAbove, PositionAndRowAbove };
  Kind kind;
  uint16_t position;
  uint16_t row;

  bool operator==(const Cue&) const = default;

  bool Holds(const PlayInfo& info) const {
    switch (kind) {
      case Kind::Position: return info.position == position;
      case Kind::Row: return info.row == row;
      case Kind::RowAbove: return info.row > row;
      case Kind::PositionAndRowAbove: return info.position == position && info.row > row;
    }
    return false;
  }
};

// position = P
inline Cue AtPosition(uint16_t p) { return {Cue::Kind::Position, p, 0}; }
// row = R, whatever the position
inline Cue AtRow(uint16_t r) { return {Cue::Kind::Row, 0, r}; }
// row > R, whatever the position
inline Cue AfterRow(uint16_t r) { return {Cue::Kind::RowAbove, 0, r}; }
// position = P and row > R, on the same poll
inline Cue AtPositionAfterRow(uint16_t p, uint16_t r) {
  return {Cue::Kind::PositionAndRowAbove, p, r};
}

}  // namespace frame
