/*
 * Runs the server process from options to shutdown. Options are merged with environment variables
 * and checked, then the server is built and bound. The main thread serves requests in listen()
 * while a second one waits for SIGINT or SIGTERM and calls stop(). The exit code is 2 for bad
 * options, 1 for a failed bind or an exception, else 0.
 */
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "options.h"
#include "rules/relay.h"
#include "server.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = devserver::parse_options(args);
    if (parsed.help) {
        std::cout << devserver::usage();
        return 0;
    }
    if (!parsed.ok) {
        std::cerr << "quillmere-devserver: " << parsed.error << "\n" << devserver::usage();
        return 2;
    }
    // Variables fill only what the command line left empty, so an option wins. This has to come
    // before check_options, which judges the merged values.
    if (parsed.options.admin_password.empty())
        if (const char* env = std::getenv("QV_DEVSERVER_ADMIN_PASSWORD")) parsed.options.admin_password = env;
    if (parsed.options.tz.empty())
        if (const char* env = std::getenv("QV_DEVSERVER_TZ")) parsed.options.tz = env;
    // The relay's tokens are secrets: the environment keeps them out of the process list.
    if (parsed.options.relay_url.empty())
        if (const char* env = std::getenv("QV_DEVSERVER_RELAY_URL")) parsed.options.relay_url = env;
    if (parsed.options.relay_token.empty())
        if (const char* env = std::getenv("QV_DEVSERVER_RELAY_TOKEN")) parsed.options.relay_token = env;
    // Read only in the relay role, so a variable left set does not make check_options refuse a
    // shop server.
    if (parsed.options.relay && parsed.options.relay_shops.empty())
        if (const char* env = std::getenv("QV_DEVSERVER_RELAY_SHOPS"); env && *env)
            if (auto problem = devserver::parse_relay_shops(env, parsed.options.relay_shops); !problem.empty()) {
                std::cerr << "quillmere-devserver: QV_DEVSERVER_RELAY_SHOPS: " << problem << "\n";
                return 2;
            }
    if (auto problem = devserver::check_options(parsed.options); !problem.empty()) {
        std::cerr << "quillmere-devserver: " << problem << "\n";
        return 2;
    }

    // Block the stop signals before any thread starts, so only the waiter below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Otherwise writing to a connection closed by the peer would end the process; now the write
    // fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);

    try {
        devserver::Server server(parsed.options);
        if (server.seeded()) std::cout << "Seeded the demo pharmacy." << std::endl;
        if (const auto& sales = server.seeded_sales(); sales.wanted > 0) {
            char took[32];
            std::snprintf(took, sizeof took, "%.1f", sales.seconds);
            std::cout << "Booked " << sales.booked << " of " << sales.wanted << " sales over the last 90 days in " << took
                      << " s." << std::endl;
            if (!sales.refused.empty()) std::cout << "A refused sale: " << sales.refused << std::endl;
        }
        // Bound before the waiter starts: returning with a joinable thread would call
        // std::terminate.
        if (!server.bind()) {
            std::cerr << "quillmere-devserver: " << server.error() << "\n";
            return 1;
        }
        std::thread waiter([&] {
            int sig = 0;
            // sigwait takes the signal in ordinary thread context, so stop() is free of the limits
            // of a signal handler.
            sigwait(&stop_signals, &sig);
            server.stop();
        });
        std::cout << "Quillmere development server listening on http://" << parsed.options.bind << ":"
                  << server.port() << "/" << std::endl;
        server.listen();
        // listen() also returns when the socket fails; wake the waiter so it can be joined.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        // After the join the waiter can no longer be inside server.stop().
        server.checkpoint();
    } catch (const std::exception& e) {
        std::cerr << "quillmere-devserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
