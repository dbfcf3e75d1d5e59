#include "scenes/scenes.h"

namespace scenes {

// Not drawn yet.
void FirstChronicle(Demo&) {}
void SecondChronicle(Demo&) {}

}  // namespace scenes
