/*
 * Tests the server's administration command line, both in-process through runCommand and as the
 * real binary started by a shell. The fixture's run builds a CommandContext with the minimum hash
 * cost and an environment lookup backed by a per-call map, so each test decides which environment
 * variables a command sees, and it returns the exit code with both captured streams. Each test
 * gets its own temporary data folder and opens the SQLite store in it afterwards to check what the
 * commands wrote. printedPassword recovers a generated password from output by finding a fixed
 * marker. The last test forks the binary to serve on a free port, logs in over HTTP and stops it
 * with SIGTERM.
 */
#include "service_fixture.h"

#include "admin_commands.h"

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zivora::server::testing {
namespace {

// Result of one in-process command: its exit code and everything it wrote to standard output and
// standard error.
struct CommandRun {
    int code;
    std::string out;
    std::string err;
};

class AdminCommands : public ::testing::Test {
protected:
    void SetUp() override { initCrypto(); }

    // The lambda captures env by copy, so the lookup owns its own map; a name missing from the map
    // reads as unset (nullopt), which is how tests reach the generated-password path.
    CommandRun run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        CommandContext context;
        // The minimum hash cost keeps hashing quick in commands that store passwords.
        context.hashCost = HashCost::minimum();
        context.env = [env](const std::string& name) -> std::optional<std::string> {
            const auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        std::ostringstream out;
        std::ostringstream err;
        const int code = runCommand(args, out, err, context);
        return {code, out.str(), err.str()};
    }

    std::string data() const { return m_dir.path().string(); }

    // The password a command printed once.
    static std::string printedPassword(const std::string& out) {
        // The password runs from just after the marker to the next newline. Example: marker found
        // at 10 with size 12 and the newline at 40 gives substr(22, 18). With no newline, find
        // returns npos and the huge count makes substr take the rest. An absent marker gives an
        // empty string, which is how the first init shows nothing was printed.
        const std::string marker = "notez-le) : ";
        const auto at = out.find(marker);
        if (at == std::string::npos) {
            return {};
        }
        return out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
    }

    // Fresh for each test; data() passes its path as --data.
    TempDir m_dir;
};

// Both init calls share one folder, so the second also checks that a second company can be added
// beside the first.
TEST_F(AdminCommands, InitTakesThePasswordFromTheEnvironmentOrPrintsAGeneratedOne) {
    const auto withEnv =
        run({"init", "--data", data(), "--company", "Boutique Démo", "--admin", "admin"},
            {{"ZIVORA_ADMIN_PASSWORD", "secret-de-test"}});
    ASSERT_EQ(withEnv.code, 0) << withEnv.err;
    EXPECT_EQ(printedPassword(withEnv.out), "");
    // A password taken from the environment must not be echoed either.
    EXPECT_EQ(withEnv.out.find("secret-de-test"), std::string::npos);

    const auto generated =
        run({"init", "--data", data(), "--company", "Deuxième", "--admin", "gerant"});
    ASSERT_EQ(generated.code, 0) << generated.err;
    const std::string password = printedPassword(generated.out);
    EXPECT_GE(password.size(), 16u);

    SqliteStore store(SqliteStore::fileIn(data()));
    const auto admin = store.findUserByLogin("admin");
    ASSERT_TRUE(admin.has_value());
    EXPECT_EQ(admin->role, "admin");
    EXPECT_TRUE(verifyPassword("secret-de-test", admin->passwordHash));
    // rfind with position 0 is a starts-with test: the stored hash must be in argon2id encoded
    // form.
    EXPECT_EQ(admin->passwordHash.rfind("$argon2id$", 0), 0u);
    const auto gerant = store.findUserByLogin("gerant");
    ASSERT_TRUE(gerant.has_value());
    EXPECT_TRUE(verifyPassword(password, gerant->passwordHash));
    EXPECT_NE(gerant->companyId, admin->companyId);

    // The same company or login twice is refused.
    EXPECT_EQ(
        run({"init", "--data", data(), "--company", "Boutique Démo", "--admin", "autre"}).code, 1);
    // ADMIN is refused although only admin exists, so logins clash regardless of case. In these
    // tests exit code 1 marks a refusal by the data and 2 a malformed command line.
    EXPECT_EQ(run({"init", "--data", data(), "--company", "Troisième", "--admin", "ADMIN"}).code,
              1);
    // A password from the environment must not be trivially short.
    EXPECT_EQ(run({"init", "--data", data(), "--company", "Courte", "--admin", "c"},
                  {{"ZIVORA_ADMIN_PASSWORD", "abc"}})
                  .code,
              1);
}

TEST_F(AdminCommands, ManageUsersCompaniesAndAnnouncements) {
    ASSERT_EQ(run({"init", "--data", data(), "--company", "Soleil", "--admin", "admin"},
                  {{"ZIVORA_ADMIN_PASSWORD", "secret-de-test"}})
                  .code,
              0);
    const auto added = run({"add-user", "--data", data(), "--company", "Soleil", "--login",
                            "caissier", "--name", "Jean Caisse"},
                           {{"ZIVORA_USER_PASSWORD", "caisse-1234"}});
    ASSERT_EQ(added.code, 0) << added.err;
    // Company Nulle does not exist, so this is refused with 1.
    EXPECT_EQ(run({"add-user", "--data", data(), "--company", "Nulle", "--login", "x"}).code, 1);
    // A malformed role is a usage error, 2, not a data refusal.
    EXPECT_EQ(run({"add-user", "--data", data(), "--company", "Soleil", "--login", "y", "--role",
                   "Admin!"})
                  .code,
              2);

    EXPECT_EQ(run({"block", "--data", data(), "--company", "Soleil", "--message", "Impayé.",
                   "--code", "UNPAID"})
                  .code,
              0);
    EXPECT_EQ(run({"disable-user", "--data", data(), "--login", "caissier"}).code, 0);
    EXPECT_EQ(
        run({"announce", "--data", data(), "--title", "Bienvenue", "--body", "Bonne vente !"}).code,
        0);
    {
        // Kept in an inner scope so this store is closed before the next commands open the folder.
        SqliteStore store(SqliteStore::fileIn(data()));
        const auto company = store.findCompanyByName("Soleil");
        ASSERT_TRUE(company.has_value());
        EXPECT_FALSE(company->isActive);
        EXPECT_EQ(company->blockMessage, "Impayé.");
        EXPECT_EQ(company->blockCode, "UNPAID");
        const auto user = store.findUserByLogin("caissier");
        EXPECT_EQ(user->role, "cashier");
        EXPECT_EQ(user->name, "Jean Caisse");
        EXPECT_FALSE(user->isActive);
        EXPECT_TRUE(verifyPassword("caisse-1234", user->passwordHash));
        // announce was given no --company, yet Soleil sees it: the announcement is shared.
        EXPECT_EQ(store.announcementsFor(company->id, 10).size(), 1u);
    }
    const auto listed = run({"list", "--data", data()});
    EXPECT_EQ(listed.code, 0);
    EXPECT_NE(listed.out.find("« Soleil » : suspendue (UNPAID)"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("caissier — Jean Caisse — cashier — désactivé"), std::string::npos)
        << listed.out;
    // The listing must never reveal password hashes.
    EXPECT_EQ(listed.out.find("$argon2"), std::string::npos);
    EXPECT_EQ(run({"unblock", "--data", data(), "--company", "Soleil"}).code, 0);
    EXPECT_EQ(run({"enable-user", "--data", data(), "--login", "caissier"}).code, 0);

    // A new password closes the user's open sessions.
    SqliteStore store(SqliteStore::fileIn(data()));
    const auto user = store.findUserByLogin("caissier");
    // Opens a session for caissier directly in the store, so the effect of set-password on it can
    // be seen.
    store.addToken(tokenDigest("t"), user->id);
    // No environment is given, so a new password is generated and printed.
    const auto changed = run({"set-password", "--data", data(), "--login", "caissier"});
    ASSERT_EQ(changed.code, 0) << changed.err;
    EXPECT_FALSE(store.findSession(tokenDigest("t")).has_value());
    EXPECT_TRUE(verifyPassword(printedPassword(changed.out),
                               store.findUserByLogin("caissier")->passwordHash));
    EXPECT_TRUE(store.findCompanyByName("Soleil")->isActive);
}

// Every command's help exits 0 and names its own usage line.
TEST_F(AdminCommands, HelpAndUsageErrors) {
    for (const char* command :
         {"init", "add-user", "set-password", "block", "unblock", "announce", "serve"}) {
        const auto help = run({command, "--help"});
        EXPECT_EQ(help.code, 0) << command;
        EXPECT_NE(help.out.find(std::string("zivora-server ") + command), std::string::npos)
            << command;
    }
    EXPECT_EQ(run({"--help"}).code, 0);
    // No arguments at all is a usage error.
    EXPECT_EQ(run({}).code, 2);
    EXPECT_EQ(run({"frobnicate"}).code, 2);
    EXPECT_EQ(run({"init", "--data", data(), "--company", "X"}).code, 2);  // --admin missing
    EXPECT_EQ(run({"init", "--data", data(), "--company", "X", "--admin"}).code,
              2);  // value missing
    // The command line accepts no --password option: a password comes only from the environment or
    // from generation.
    EXPECT_EQ(
        run({"init", "--data", data(), "--company", "X", "--admin", "a", "--password", "p"}).code,
        2);
    // Commands other than init need an initialised folder.
    const auto missing =
        run({"block", "--data", (m_dir.path() / "vide").string(), "--company", "X"});
    // The folder vide was never created; the error text must point the user to init.
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("init"), std::string::npos);
    EXPECT_EQ(run({"serve", "--data", data(), "--listen", "localhost"}).code, 1);
}

// The real program, as scripts/run starts it: init, then serve on a free port until SIGTERM.
TEST_F(AdminCommands, ProgramInitialisesServesAndStopsOnSignal) {
    // The binary path comes from the ZIVORA_SERVER_BINARY macro.
    const std::string binary = ZIVORA_SERVER_BINARY;
    // The variable is set empty for the child, yet a password must be printed, so an empty value
    // counts as none. Single quotes shield paths from the shell; 2>&1 folds errors into the text
    // shown when an assertion fails.
    const std::string init = "ZIVORA_ADMIN_PASSWORD= '" + binary + "' init --data '" + data() +
                             "' --company 'Boutique Démo' --admin admin 2>&1";
    FILE* initPipe = ::popen(init.c_str(), "r");
    ASSERT_NE(initPipe, nullptr);
    std::string initOut;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, initPipe) != nullptr) {
        initOut += buffer;
    }
    // pclose returns the wait status; 0 means the command exited normally with code 0.
    ASSERT_EQ(::pclose(initPipe), 0) << initOut;
    const std::string password = printedPassword(initOut);
    ASSERT_FALSE(password.empty()) << initOut;

    // The pipe carries the child's standard output; each side closes the end it does not use.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // In the child, _exit(127) ends it at once if execl fails, without running the test process's
    // exit handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(binary.c_str(), binary.c_str(), "serve", "--data", data().c_str(), "--listen",
                "127.0.0.1:0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Whatever happens below, the service does not outlive the test.
    struct ChildGuard {
        pid_t pid;
        // On an early return from a failed assertion the server is killed and reaped; setting pid
        // to 0 disarms this after a clean stop.
        ~ChildGuard() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } guard{child};
    FILE* serveOut = ::fdopen(fds[0], "r");
    std::string line;
    // Listening on port 0 lets the system pick the port; the first line serve prints must end with
    // it. The text after the last colon goes to stoi, which stops at the newline: a line ending in
    // :43817 gives 43817.
    if (std::fgets(buffer, sizeof buffer, serveOut) != nullptr) {
        line = buffer;
    }
    const auto colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));

    // The admin login is sent under the email key.
    const auto login =
        httpRequest(port, "POST", "/api/v1/auth/login", {{"Content-Type", "application/json"}},
                    json{{"email", "admin"}, {"password", password}}.dump());
    EXPECT_EQ(login.status, 200) << login.body;
    EXPECT_EQ(login.json().at("user").at("company_name"), "Boutique Démo");

    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child is already reaped, so the guard must not signal that pid again.
    guard.pid = 0;
    std::fclose(serveOut);
    // A normal exit with code 0 after SIGTERM shows that serve handles the signal and shuts down
    // cleanly.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zivora::server::testing
