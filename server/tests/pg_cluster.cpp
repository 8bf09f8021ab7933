/*
 * Starts a private PostgreSQL server for tests and hands out databases on it. The constructor
 * checks that initdb exists, makes a temporary directory and, when running as root, gives that
 * directory to nobody and runs each command through runuser. It then runs initdb and pg_ctl start,
 * listening only on a Unix socket in that directory. newDatabase connects through libpq and
 * creates numbered databases, returning their addresses. The destructor stops the server and
 * deletes the directory.
 */
#include "pg_cluster.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zivora::server::testing {

namespace fs = std::filesystem;

// The directory is a compile-time macro, so an empty value is caught by the constructor's check.
std::string PgCluster::binDir() {
    return ZIVORA_PG_BINDIR;
}

PgCluster::PgCluster(bool durable) {
    const std::string bindir = binDir();
    if (bindir.empty() || !fs::exists(fs::path(bindir) / "initdb")) {
        throw std::runtime_error(
            "PostgreSQL server programs not found (scripts/setup installs postgresql)");
    }
    // mkdtemp fills in the XXXXXX in place, so `pattern` then holds the created path.
    char pattern[] = "/tmp/zivora-pg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_dir = pattern;
    std::string as;
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr || ::chown(m_dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            throw std::runtime_error("cannot hand " + m_dir + " to nobody");
        }
        as = "runuser -u nobody -- ";
    }
    m_ctl = as + "'" + bindir + "/pg_ctl' -D '" + m_dir + "/data'";
    run(as + "'" + bindir + "/initdb' -D '" + m_dir +
        "/data' -A trust -U zivora -E UTF8 --locale=C --no-sync > '" + m_dir + "/initdb.log' 2>&1");
    // -w waits until connections are accepted. listen_addresses='' disables TCP and -k puts the
    // socket in the private directory, so the fixed port only names the socket file. -F skips
    // fsync unless durable.
    run(m_ctl + " -l '" + m_dir + "/server.log' -w -o \"-k " + m_dir +
        " -c listen_addresses='' -p 5432" + (durable ? "" : " -F") + "\" start > /dev/null");
    m_started = true;
}

PgCluster::~PgCluster() {
    if (m_started) {
        // Immediate mode stops without a checkpoint; the result is ignored because the directory
        // is removed next either way.
        std::system((m_ctl + " -m immediate -w stop > /dev/null 2>&1").c_str());
    }
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

// postmaster.pid starts with the PID; 0 comes back when the file cannot be read.
int PgCluster::serverPid() const {
    std::ifstream pidFile(m_dir + "/data/postmaster.pid");
    int pid = 0;
    pidFile >> pid;
    return pid;
}

// The empty host part in the URI, together with host=<directory>, makes libpq use the Unix socket
// there.
std::string PgCluster::address(const std::string& database) const {
    return "postgresql://zivora@/" + database + "?host=" + m_dir + "&port=5432";
}

std::string PgCluster::newDatabase() {
    // The counter is shared by every cluster in the process, giving test_0, test_1 and so on, so
    // names need no quoting.
    static std::atomic<int> counter{0};
    const std::string name = "test_" + std::to_string(counter++);
    PGconn* c = PQconnectdb(address("postgres").c_str());
    std::string error;
    if (PQstatus(c) != CONNECTION_OK) {
        error = PQerrorMessage(c);
    } else {
        PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            error = PQerrorMessage(c);
        }
        PQclear(r);
    }
    PQfinish(c);
    if (!error.empty()) {
        throw std::runtime_error("CREATE DATABASE: " + error);
    }
    return address(name);
}

void PgCluster::run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command + " (see " + m_dir + ")");
    }
}

}  // namespace zivora::server::testing
