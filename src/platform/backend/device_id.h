#pragma once
// The device's identity towards the backend: 128 random bits, written once as 32 hex digits to
// its own file beside the preferences, readable and writable by the user only. The service
// finds the player by it, so it is as good as a password and never logged.

#include <filesystem>
#include <string>

namespace throng {

class Log;

inline constexpr const char* deviceIdFileName = "device-id";

// 32 lowercase hex digits from the system's random source.
std::string newDeviceId();

// The id kept in dataDir/device-id, made on first use. A file that holds no valid id is
// replaced; when the folder cannot be written the id lives only as long as the process (logged).
std::string loadOrCreateDeviceId(const std::filesystem::path& dataDir, Log& log);

} // namespace throng
