/*
 * Checks display names and device ids, returning a message for the first problem found or nothing
 * if the text is acceptable. Names are decoded as UTF-8 by hand, so their length counts code
 * points, not bytes.
 */
#include "validation.h"

#include <cstdint>

namespace throng::server {

std::optional<std::string> displayNameProblem(std::string_view name) {
    int length = 0;
    for (std::size_t i = 0; i < name.size(); ++length) {
        auto lead = static_cast<unsigned char>(name[i]);
        // Bytes 0x80 to 0xbf only continue a sequence, and 0xc0 and 0xc1 could only start overlong
        // ones, so none may lead.
        int extra = lead < 0x80                   ? 0
                    : lead >= 0xc2 && lead < 0xe0 ? 1
                    : (lead & 0xf0) == 0xe0       ? 2
                    : lead >= 0xf0 && lead < 0xf5 ? 3
                                                  : -1;
        if (extra < 0 || i + extra >= name.size()) return "the display name is not valid UTF-8";
        // The mask keeps the lead byte's payload bits: for E2 82 AC it is 0x0f, leaving 2, and the
        // loop goes on to 0x82 and then 0x20AC.
        std::uint32_t code = extra == 0 ? lead : lead & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xc0) != 0x80) return "the display name is not valid UTF-8";
            code = (code << 6) | (next & 0x3f);
        }
        // Two-byte sequences need no test here, since the lead byte check already excludes their
        // overlong forms.
        bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
        if (overlong || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return "the display name is not valid UTF-8";
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) return "the display name has a control character";
        i += extra + 1;
    }
    if (length < kMinNameLength || length > kMaxNameLength)
        return "a display name has " + std::to_string(kMinNameLength) + " to " +
               std::to_string(kMaxNameLength) + " characters, this one " + std::to_string(length);
    return std::nullopt;
}

std::optional<std::string> deviceIdProblem(std::string_view id) {
    if (id.size() < 32 || id.size() > 128) return "\"deviceId\" has 32 to 128 characters";
    for (char c : id) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
        if (!allowed) return "\"deviceId\" may only hold A-Z, a-z, 0-9, '-' and '_'";
    }
    return std::nullopt;
}

} // namespace throng::server
