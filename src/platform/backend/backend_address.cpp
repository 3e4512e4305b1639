/*
 * Turns a backend address typed as text into scheme, host and port, and back into the form an HTTP
 * client takes. parseBackendAddress checks the syntax first and asks isLoopbackHost last, once the
 * host is known.
 */
#include "platform/backend/backend_address.h"

#include <arpa/inet.h>
#include <charconv>

namespace throng {

std::string BackendAddress::origin() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    return std::string(https ? "https://" : "http://") + (ipv6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost") return true;
    // inet_pton needs a terminated string, which a view does not promise. No name is looked up, so
    // apart from the exact word "localhost" only literal addresses can pass.
    const std::string text(host);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::optional<BackendAddress> parseBackendAddress(std::string_view text, std::string& error) {
    const auto fail = [&](std::string why) -> std::optional<BackendAddress> {
        error = "backend address \"" + std::string(text) + "\": " + std::move(why) +
                " (write it as http://127.0.0.1:PORT or https://HOST[:PORT])";
        return std::nullopt;
    };
    BackendAddress address;
    std::string_view rest = text;
    if (rest.starts_with("https://")) {
        address.https = true;
        rest.remove_prefix(8);
    } else if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
    } else {
        return fail("it must start with http:// or https://");
    }
    if (rest.ends_with("/")) rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos) return fail("it cannot have a path");

    std::string_view port;
    if (rest.starts_with("[")) {
        // For "[::1]:8080" the host becomes "::1" and ":8080" is left over for the port.
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return fail("an IPv6 host needs its closing ]");
        address.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (rest.starts_with(":"))
            port = rest.substr(1);
        else if (!rest.empty())
            return fail("unexpected text after the host");
    } else {
        // Without a colon, substr(0, npos) takes the whole text as the host and the port stays
        // empty, which selects the scheme's default.
        const std::size_t colon = rest.rfind(':');
        address.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    }
    if (address.host.empty()) return fail("it names no host");
    if (port.empty()) {
        address.port = address.https ? 443 : 80;
    } else {
        // Parsing must use up all the text, so "80a" fails, and the range check turns away 0 and
        // negative numbers.
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
        if (ec != std::errc() || end != port.data() + port.size() || address.port < 1 || address.port > 65535)
            return fail("the port must be a number from 1 to 65535");
    }
    if (!address.https && !isLoopbackHost(address.host))
        return fail("plain http is only for this machine; use https:// for another host");
    return address;
}

} // namespace throng
