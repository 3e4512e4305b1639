/*
 * Fills one leaderboard row by turning its four values into text and writing them to the row's
 * elements.
 */
#include "online/leader_row.h"

#include "platform/core/codecs.h"

#include <string>

namespace throng {

void leaderRow::show(int rank, const std::string& name, int score, int killed) {
    const auto set = [](const Ref<Text>& element, std::string value) {
        if (Text* text = element.get()) {
            // Switched off before the text goes in, so a name containing tags appears letter for
            // letter. An unset element is skipped and the others are still written.
            text->richText = false;
            text->text = std::move(value);
        }
    };
    set(txtrank, std::to_string(rank));
    set(txtname, name);
    set(txtscore, std::to_string(score));
    set(txtkilled, std::to_string(killed));
}

void leaderRow::describe(KindBuilder<leaderRow>& k) {
    k.needed("txtrank", &leaderRow::txtrank);
    k.needed("txtname", &leaderRow::txtname);
    k.needed("txtscore", &leaderRow::txtscore);
    k.needed("txtkilled", &leaderRow::txtkilled);
}

} // namespace throng
