#pragma once
// How much of the match the player sees: the people and leaders whose feet the main camera
// frames. Traces and the bot's matches measure the camera with it.

#include "platform/core/world.h"

namespace throng {

// Active objects tagged "Npc" or "Player" inside the main camera's viewport and in front of it;
// 0 without a main camera.
int peopleInView(World& world);

} // namespace throng
