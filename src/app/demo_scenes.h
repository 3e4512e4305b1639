#pragma once
// Scenes built in code on a fresh world, for either front end: the gallery (one of every kind of
// screen element over a small 3D set) and the city demo (the generated city with people
// wandering its streets).

#include <string>

namespace throng {

class World;

// Makes the demo behaviours known by name.
void registerDemoSceneKinds();

// The gallery. Its named elements ("/Gallery/PlayButton", "/Gallery/PersianMessage/Text", ...)
// are where tests look for them.
void buildGallery(World& world);

// The city with `people` wanderers. The navigation mesh is built while this runs (the
// Navigation service's progress callback sees it).
void buildCityDemo(World& world, int people, int seed = 1);

// The message the gallery shows in Persian ("the chosen name is taken!").
inline const std::string kPersianMessage = "نام انتخابی تکراری است!";

} // namespace throng
