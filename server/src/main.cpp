#include "admin_commands.h"

#include <pthread.h>
#include <sys/stat.h>
#include <csignal>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    // The data folder holds password hashes: keep what we create private.
    umask(077);
    std::signal(SIGPIPE, SIG_IGN);

    // Block the stop signals before any server thread starts, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    zivora::server::CommandContext context;
    context.env = [](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str())) {
            return std::string(value);
        }
        return std::nullopt;
    };
    context.waitForStop = [&stopSignals](std::uint16_t) {
        int signal = 0;
        sigwait(&stopSignals, &signal);
    };
    std::vector<std::string> args(argv + 1, argv + argc);
    return zivora::server::runCommand(args, std::cout, std::cerr, context);
}
