// throng-server: the backend service as a program of its own.
//   throng-server --db sqlite:PATH | postgresql://… --listen 127.0.0.1:PORT

#include "server/service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: throng-server [--db sqlite:PATH | --db postgresql://…] [--listen HOST:PORT]\n"
    "                     [--threads N] [--token-lifetime SECONDS] [--rate-limit PER_SECOND]\n"
    "  --db              database (default sqlite:throng-backend.db, or $THRONG_SERVER_DB);\n"
    "                    keep a PostgreSQL password in ~/.pgpass or $PGPASSWORD, not in the URL\n"
    "  --listen          address and port to answer on (default 127.0.0.1:8410; port 0: any)\n"
    "  --threads         request threads, each with its own database connection (default 16)\n"
    "  --token-lifetime  seconds a login's token stays valid (default 86400)\n"
    "  --rate-limit      requests a second per token, bursts of twice that (default 20; 0: off)\n";

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "throng-server: " << problem << "\n" << kUsage;
    std::exit(2);
}

long number(std::string_view flag, const char* text, long low, long high) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        usage(std::string(flag) + " takes a number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

} // namespace

int main(int argc, char** argv) {
    throng::server::Options options;
    options.threads = 16;
    options.port = 8410;
    if (const char* db = std::getenv("THRONG_SERVER_DB")) options.database = db;
    for (int i = 1; i < argc; ++i) {
        std::string_view flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (i + 1 >= argc) usage(std::string(flag) + " needs a value");
        const char* value = argv[++i];
        if (flag == "--db") {
            options.database = value;
        } else if (flag == "--listen") {
            std::string_view listen = value;
            auto colon = listen.rfind(':');
            if (colon == std::string_view::npos || colon == 0)
                usage("--listen takes HOST:PORT, as in 127.0.0.1:8410");
            options.host = std::string(listen.substr(0, colon));
            options.port = static_cast<int>(number(flag, value + colon + 1, 0, 65535));
        } else if (flag == "--threads") {
            options.threads = static_cast<int>(number(flag, value, 1, 256));
        } else if (flag == "--token-lifetime") {
            options.tokenLifetime = std::chrono::seconds(number(flag, value, 1, 365L * 86400));
        } else if (flag == "--rate-limit") {
            options.rateLimit = static_cast<double>(number(flag, value, 0, 1000000));
            options.rateBurst = 2 * options.rateLimit;
        } else {
            usage("unknown flag " + std::string(flag));
        }
    }
    options.log = [](std::string_view line) { std::cerr << "throng-server: " << line << std::endl; };

    // The request threads inherit this mask, so SIGTERM and SIGINT reach sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<throng::server::Service> service;
    try {
        service = throng::server::Service::start(options);
    } catch (const std::exception& error) {
        std::cerr << "throng-server: " << error.what() << std::endl;
        return 1;
    }
    std::cerr << "throng-server: listening on " << options.host << ":" << service->port() << " ("
              << throng::server::redactedDatabase(options.database) << ")" << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    std::cerr << "throng-server: stopping (" << (received == SIGTERM ? "SIGTERM" : "SIGINT") << ")"
              << std::endl;
    service->stop();
    return 0;
}
