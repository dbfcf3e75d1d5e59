#include "scenes/scenes.h"

namespace scenes {

// Not drawn yet.
void Credits(Demo&) {}

}  // namespace scenes
