#pragma once
// Random secrets and their hashes (OpenSSL).

#include <cstdint>
#include <string>
#include <string_view>

namespace throng::server {

std::string randomToken();                    // 256 random bits, base64url without padding
std::int64_t randomPlayerId();                // uniform in [1, 2^63)
std::string sha256Hex(std::string_view text); // 64 lower-case hexadecimal digits

} // namespace throng::server
