// Fuzzes the headless script parser: any text, as a script, at 60 frames a second.

#include "app/script.h"
#include "game/kinds.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (throng::registerAllKinds(), true);
    (void)registered;
    try {
        throng::parseScript(std::string_view(reinterpret_cast<const char*>(data), size), 1.0 / 60.0);
    } catch (const throng::ScriptError&) {
        // A refused script is the expected answer to most inputs.
    }
    return 0;
}
