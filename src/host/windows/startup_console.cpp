#include "host/windows/startup_console.h"

#include "host/windows/win32_api.h"

#include <io.h>
#include <cstdio>
#include <iostream>

namespace zivora::win32 {

namespace {
// The C runtime gives a negative descriptor for a stream that is tied to nothing.
bool isConnected(FILE* stream) {
    return _fileno(stream) >= 0;
}

// Points a C stream at the console; when that fails it shares standard output's
// descriptor instead, as a last place to write.
void reopenOnConsole(FILE* stream, int descriptor) {
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0 && isConnected(stdout)) {
        _dup2(_fileno(stdout), descriptor);
    }
}
}  // namespace

void attachStartupConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!isConnected(stdout)) reopenOnConsole(stdout, 1);
        if (!isConnected(stderr)) reopenOnConsole(stderr, 2);
    } else if (IsDebuggerPresent() && AllocConsole()) {
        reopenOnConsole(stdout, 1);
        reopenOnConsole(stderr, 2);
    } else {
        return;
    }
    // std::cout and std::cerr follow the reopened C streams.
    std::ios::sync_with_stdio();
}

}  // namespace zivora::win32
