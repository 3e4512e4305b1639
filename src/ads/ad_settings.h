#pragma once
// Ad settings handed over at start (a front end's command line): the ad controller reads them in
// its creation step. A world without them shows what the scene asks for.

#include "platform/core/service.h"

namespace throng {

class AdSettings : public Service {
public:
    bool banner = false; // request and show the banner from the start
};

} // namespace throng
