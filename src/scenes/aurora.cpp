#include "scenes/scenes.h"

namespace scenes {

// Not drawn yet.
void AuroraOpening(Demo&) {}

}  // namespace scenes
