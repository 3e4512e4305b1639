#pragma once
// Where the backend service listens: "http://127.0.0.1:8080" or "https://play.example.org".
// Plain HTTP is accepted on this machine only (127.0.0.0/8, ::1, localhost): anything that
// leaves it carries session tokens and goes over HTTPS.

#include <optional>
#include <string>
#include <string_view>

namespace throng {

struct BackendAddress {
    bool https = false;
    std::string host; // without brackets for IPv6
    int port = 0;

    // "scheme://host:port", the form the HTTP library takes.
    std::string origin() const;
};

bool isLoopbackHost(std::string_view host);

// The address, or nullopt with `error` saying what is wrong and how to write it.
std::optional<BackendAddress> parseBackendAddress(std::string_view text, std::string& error);

} // namespace throng
