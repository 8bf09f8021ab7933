#pragma once

#include <string>

namespace zivora::server::testing {

// A throw-away PostgreSQL server: initdb in a temporary folder, run as `nobody` when this
// process runs as root (PostgreSQL refuses root), listening on a Unix socket in that folder
// only. Stopped and removed with the object. Throws when it cannot be started.
class PgCluster {
public:
    // `durable`: flush to disk as a production server does; off for tests (-F).
    explicit PgCluster(bool durable = false);
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // A new empty database, as a postgresql:// address.
    std::string newDatabase();
    // The server's main process (its backends are its children), to read their CPU time.
    int serverPid() const;
    // The server's programs (pgbench beside it), as Debian installs them.
    static std::string binDir();

private:
    std::string address(const std::string& database) const;
    void run(const std::string& command);

    std::string m_dir;
    std::string m_ctl;
    bool m_started = false;
};

}  // namespace zivora::server::testing
