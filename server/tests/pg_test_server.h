#pragma once

#include <string>

namespace zivora::server::testing {

// A throw-away PostgreSQL server for this test process: initdb in a temporary folder, run as
// `nobody` when the tests run as root, listening on a Unix socket in that folder only. Started
// on first use, stopped and removed when the process's tests end.
class PgTestServer {
public:
    // A new empty database on the server, as a postgresql:// address. Fails the calling test
    // (through an exception) when no server can be started.
    static std::string newDatabase();
};

}  // namespace zivora::server::testing
