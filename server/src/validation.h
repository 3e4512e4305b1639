#pragma once
// Checks of what clients send, each answering the reason for a refusal or nothing.

#include <optional>
#include <string>
#include <string_view>

namespace throng::server {

inline constexpr int kMinNameLength = 3; // code points
inline constexpr int kMaxNameLength = 32;

std::optional<std::string> displayNameProblem(std::string_view name);
std::optional<std::string> deviceIdProblem(std::string_view id);

} // namespace throng::server
