#include "scenes/scenes.h"

namespace scenes {

// Not drawn yet.
void Balls(Demo&) {}

}  // namespace scenes
