#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace zivora::server::testing {

// The real zivora-server program, serving until it is killed.
class RunningService {
public:
    // `zivora-server serve --data DIR` on any free port of 127.0.0.1.
    explicit RunningService(const std::string& data)
        : RunningService(std::vector<std::string>{"--data", data}) {}
    // `zivora-server serve` with these options, on any free port of 127.0.0.1.
    explicit RunningService(const std::vector<std::string>& options) {
        int fds[2];
        if (::pipe(fds) != 0) {
            throw std::runtime_error("pipe");
        }
        // Built before the fork: the child only calls what is safe there.
        std::vector<std::string> args = {ZIVORA_SERVER_BINARY, "serve", "--listen", "127.0.0.1:0"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execv(args[0].c_str(), argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        m_out = ::fdopen(fds[0], "r");
        char line[512] = {};
        if (std::fgets(line, sizeof line, m_out) == nullptr) {
            throw std::runtime_error("the service did not start");
        }
        const std::string text = line;
        m_port = static_cast<std::uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
    }
    ~RunningService() {
        kill();
        std::fclose(m_out);
    }
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    std::uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    void kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }

private:
    pid_t m_pid = 0;
    FILE* m_out = nullptr;
    std::uint16_t m_port = 0;
};

}  // namespace zivora::server::testing
