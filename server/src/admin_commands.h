#pragma once

#include "credentials.h"
#include "http_server.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace zivora::server {

struct CommandContext {
    HashCost hashCost = HashCost::interactive();
    // Reads an environment variable (tests give their own).
    std::function<std::optional<std::string>(const std::string&)> env;
    // Blocks until the service should stop (a signal in the real program). Gets the bound port.
    std::function<void(std::uint16_t)> waitForStop;
};

// Runs one command of the program ("init", "add-user", "serve", ...; args without the
// program name). Returns the process exit code; messages go to out, errors to err.
int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const CommandContext& context);

}  // namespace zivora::server
