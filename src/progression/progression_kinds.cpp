/*
 * Registers charactersHolder and charRow as kinds with one registerKinds call when
 * registerProgressionKinds runs.
 */
#include "progression/progression_kinds.h"

#include "platform/core/kind.h"
#include "progression/char_row.h"
#include "progression/characters_holder.h"

namespace throng {

void registerProgressionKinds() {
    registerKinds<charactersHolder, charRow>();
}

} // namespace throng
