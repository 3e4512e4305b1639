#include "platform/backend/device_id.h"

#include "platform/core/log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace throng {

namespace {

constexpr std::size_t kIdDigits = 32; // 128 bits

bool isDeviceId(const std::string& text) {
    return text.size() == kIdDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit((unsigned char)c) != 0; });
}

std::string readId(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    std::getline(in, text);
    return text;
}

// Writes the id to a private temporary file, then renames it into place, so a reader never sees
// half an id and the file is never readable by others, not even for a moment.
bool writeId(const std::filesystem::path& file, const std::string& id, std::string& error) {
    const std::filesystem::path temporary = file.string() + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const std::string line = id + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fsync(fd) == 0;
    if (!written) error = std::strerror(errno);
    ::close(fd);
    if (written && ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return written;
}

} // namespace

std::string newDeviceId() {
    std::random_device source; // the kernel's random source on Linux
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(kIdDigits);
    while (id.size() < kIdDigits) {
        std::uint32_t word = source();
        for (int i = 0; i < 8 && id.size() < kIdDigits; ++i, word >>= 4)
            id += digits[word & 0xf];
    }
    return id;
}

std::string loadOrCreateDeviceId(const std::filesystem::path& dataDir, Log& log) {
    const std::filesystem::path file = dataDir / deviceIdFileName;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        std::string id = readId(file);
        if (isDeviceId(id)) {
            // A file left readable by others (copied in by hand) is made private again.
            ::chmod(file.c_str(), S_IRUSR | S_IWUSR);
            std::transform(id.begin(), id.end(), id.begin(), [](char c) { return char(std::tolower(c)); });
            return id;
        }
        log.error("backend: " + file.string() + " holds no device id; a new one replaces it");
    }
    std::string id = newDeviceId();
    std::string error;
    std::filesystem::create_directories(dataDir, ec);
    if (!writeId(file, id, error))
        log.error("backend: cannot write " + file.string() + " (" + error +
                  "); this device gets a new identity on every start");
    return id;
}

} // namespace throng
