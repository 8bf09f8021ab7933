/*
 * Turns a command line into one administrative action on the store, or into a running HTTP
 * service. runCommand finds the CommandSpec whose name matches the first argument. parseOptions
 * checks the remaining arguments against that spec's required and optional sets. run then performs
 * the action on a SQLite file under --data or a PostgreSQL store named by --database. A UsageError
 * means the command was called wrongly and gives exit code 2 with that command's usage; any other
 * std::exception gives exit code 1 with only its message. Passwords come from an environment
 * variable read through CommandContext, or are generated and printed once.
 */
#include "admin_commands.h"

#include "pg_store.h"
#include "server_time.h"
#include "service_api.h"
#include "sqlite_store.h"
#include "sync_tables.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>

namespace zivora::server {

namespace {

namespace fs = std::filesystem;

// Applies only to passwords supplied through the environment; generated ones come from
// generatePassword, whose default length is 20.
constexpr std::size_t kMinPasswordLength = 8;

// Thrown for a badly formed command line. runCommand catches it before std::exception, so the
// message is followed by the command's usage and the exit code is 2 rather than 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One command of the program. name is matched against the first argument, and usage and summary
// feed both help screens. The two sets are the only option names parseOptions accepts for the
// command, plus --database wherever data is required.
struct CommandSpec {
    const char* name;
    const char* usage;
    const char* summary;
    std::set<std::string> required;
    std::set<std::string> optional;
};

// Built once, on the first call, as a function-local static. The table can therefore be returned
// by reference, and runCommand can keep a pointer into it for the rest of the run.
const std::vector<CommandSpec>& commands() {
    static const std::vector<CommandSpec> specs = {
        {"init",
         "init --data DIR --company NOM --admin IDENTIFIANT [--name NOM_AFFICHÉ]",
         "Crée le dossier de données, une entreprise et son premier administrateur.\n"
         "  Mot de passe lu dans ZIVORA_ADMIN_PASSWORD, sinon généré et affiché une seule fois.",
         {"data", "company", "admin"},
         {"name"}},
        {"add-user",
         "add-user --data DIR --company NOM --login IDENTIFIANT [--name NOM] [--role ROLE]",
         "Ajoute un utilisateur (rôle par défaut : cashier ; admin et super_admin gèrent les "
         "produits).\n"
         "  Mot de passe lu dans ZIVORA_USER_PASSWORD, sinon généré et affiché une seule fois.",
         {"data", "company", "login"},
         {"name", "role"}},
        {"set-password",
         "set-password --data DIR --login IDENTIFIANT",
         "Change le mot de passe d'un utilisateur et ferme ses sessions ouvertes.\n"
         "  Mot de passe lu dans ZIVORA_USER_PASSWORD, sinon généré et affiché une seule fois.",
         {"data", "login"},
         {}},
        {"disable-user",
         "disable-user --data DIR --login IDENTIFIANT",
         "Désactive un utilisateur.",
         {"data", "login"},
         {}},
        {"enable-user",
         "enable-user --data DIR --login IDENTIFIANT",
         "Réactive un utilisateur.",
         {"data", "login"},
         {}},
        {"block",
         "block --data DIR --company NOM [--message TEXTE] [--code CODE]",
         "Suspend une entreprise : ses appareils reçoivent le message et le code.",
         {"data", "company"},
         {"message", "code"}},
        {"unblock",
         "unblock --data DIR --company NOM",
         "Lève la suspension d'une entreprise.",
         {"data", "company"},
         {}},
        {"announce",
         "announce --data DIR --title TITRE --body TEXTE [--company NOM]",
         "Publie une annonce (pour toutes les entreprises, ou pour une seule).",
         {"data", "title", "body"},
         {"company"}},
        {"list",
         "list --data DIR",
         "Liste les entreprises, leur état et leurs utilisateurs.",
         {"data"},
         {}},
        {"delete-row",
         "delete-row --data DIR --company NOM --table TABLE --id ID",
         "Supprime une ligne synchronisée ; les appareils la suppriment au prochain pull.\n"
         "  Une vente emporte ses lignes, ses paiements et ses dettes client.",
         {"data", "company", "table", "id"},
         {}},
        {"migrate-store",
         "migrate-store --from DIR --to postgresql://...",
         "Copie tout le magasin SQLite de DIR dans une base PostgreSQL vide (une transaction).",
         {"from", "to"},
         {}},
        {"serve",
         "serve --data DIR|--database postgresql://... [--listen 127.0.0.1:8787] [--threads 16] "
         "[--max-body-mb 64]\n"
         "        [--connections-per-address 32] [--log] [--without-extensions]",
         "Démarre le service HTTP (127.0.0.1 par défaut ; mettez un proxy TLS devant pour "
         "Internet,\n  et augmentez alors --connections-per-address : tous les clients ont "
         "l'adresse du proxy).",
         {"data"},
         {"listen", "threads", "max-body-mb", "connections-per-address", "log",
          "without-extensions"}},
    };
    return specs;
}

// Full help for every command, in table order. runCommand sends it to err with exit 2 when no
// argument is given, and to out with exit 0 when help is asked for.
void printUsage(std::ostream& out) {
    out << "Utilisation : zivora-server COMMANDE [OPTIONS]\n\nCommandes :\n";
    for (const auto& spec : commands()) {
        out << "  " << spec.usage << "\n      " << spec.summary << "\n";
    }
    out << "\nToute commande qui prend --data DIR accepte --database postgresql://... à la "
           "place.\n« zivora-server COMMANDE --help » détaille une commande.\n";
}

// Help for one command, used both for --help and after a UsageError.
void printCommandUsage(const CommandSpec& spec, std::ostream& out) {
    out << "Utilisation : zivora-server " << spec.usage << "\n  " << spec.summary << "\n";
}

// Returns a map from option name to value. args[0] is the command name, so parsing starts at index
// 1. An option is either --name=value, or --name followed by the next argument, which is taken as
// its value whatever it looks like. Only log and without-extensions may stand alone, and they then
// map to an empty string. A repeated option keeps its last value. Example: {"block", "--data",
// "d", "--code=X1"} gives data=d and code=X1.
std::map<std::string, std::string> parseOptions(const CommandSpec& spec,
                                                const std::vector<std::string>& args) {
    std::map<std::string, std::string> options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything that does not start with "--" where an option is expected, such as a stray
        // value, is rejected.
        if (arg.rfind("--", 0) != 0) {
            throw UsageError("Argument inattendu : " + arg);
        }
        std::string name = arg.substr(2);
        std::string value;
        const auto eq = name.find('=');
        const bool isFlag = name == "log" || name == "without-extensions";
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else if (!isFlag) {
            if (i + 1 >= args.size()) {
                throw UsageError("Valeur manquante pour --" + name);
            }
            value = args[++i];
        }
        // --database is allowed only for commands that require --data. That lets serve and the
        // user and company commands run on PostgreSQL, while migrate-store, which uses --from and
        // --to, does not take it.
        if (!spec.required.count(name) && !spec.optional.count(name) &&
            !(name == "database" && spec.required.count("data"))) {
            throw UsageError("Option inconnue : --" + name);
        }
        options[name] = value;
    }
    for (const auto& name : spec.required) {
        // A PostgreSQL database stands wherever a data folder does.
        if (name == "data" && options.count("database") != 0 && !options["database"].empty()) {
            // A non-empty --database stands in for --data. Giving both is refused, and the address
            // must pass PgStore::isLocation. An empty --database does not count, so the check
            // falls through and asks for --data.
            if (options.count("data") != 0) {
                throw UsageError("--data et --database s'excluent.");
            }
            if (!PgStore::isLocation(options["database"])) {
                throw UsageError("--database attend une adresse postgresql://...");
            }
            continue;
        }
        // Every other required name needs a non-empty value, so --company= fails just like an
        // absent --company.
        if (options.find(name) == options.end() || options[name].empty()) {
            throw UsageError("Option requise : --" + name);
        }
    }
    return options;
}

// Opens the store for every command except init and migrate-store. A --database entry goes
// straight to PgStore. Otherwise the SQLite file inside --data must already exist, so a folder
// without data is reported with a hint to run init.
std::unique_ptr<Store> openExisting(const std::map<std::string, std::string>& options) {
    if (const auto it = options.find("database"); it != options.end()) {
        return std::make_unique<PgStore>(it->second);
    }
    const std::string& dataDir = options.at("data");
    const std::string file = SqliteStore::fileIn(dataDir);
    if (!fs::exists(file)) {
        throw std::runtime_error("Aucune donnée dans " + dataDir +
                                 " : lancez d'abord « zivora-server init ».");
    }
    return std::make_unique<SqliteStore>(file);
}

// Looks up the company by its exact name and turns a miss into an error with exit code 1.
Company companyNamed(Store& store, const std::string& name) {
    if (auto c = store.findCompanyByName(name)) {
        return *c;
    }
    throw std::runtime_error("Entreprise inconnue : " + name);
}

// Looks up the login without a company, which is why set-password, disable-user and enable-user
// take no --company.
User userNamed(Store& store, const std::string& login) {
    if (auto u = store.findUserByLogin(login)) {
        return *u;
    }
    throw std::runtime_error("Utilisateur inconnu : " + login);
}

// The password from the environment, or a new one shown once.
std::string choosePassword(const CommandContext& context, const std::string& variable,
                           const std::string& login, std::ostream& out) {
    // A missing env reader, an unset variable and an empty value all lead to a generated password.
    // A set value shorter than kMinPasswordLength stops the command with exit code 1; every caller
    // chooses the password before writing anything to the store.
    if (auto fromEnv = context.env ? context.env(variable) : std::nullopt;
        fromEnv && !fromEnv->empty()) {
        if (fromEnv->size() < kMinPasswordLength) {
            throw std::runtime_error(variable + " doit contenir au moins " +
                                     std::to_string(kMinPasswordLength) + " caractères.");
        }
        return *fromEnv;
    }
    // The generated password appears only on out; the store receives just its hash.
    std::string generated = generatePassword();
    out << "Mot de passe de « " << login << " » (affiché une seule fois, notez-le) : " << generated
        << "\n";
    return generated;
}

// Accepts 1 to 32 characters taken from a to z and underscore. For example, "super_admin" passes,
// while "Admin" and "caisse2" fail.
bool validRole(const std::string& role) {
    if (role.empty() || role.size() > 32) {
        return false;
    }
    for (char c : role) {
        if (!((c >= 'a' && c <= 'z') || c == '_')) {
            return false;
        }
    }
    return true;
}

// Runs the HTTP service until context.waitForStop returns. Numeric options go through std::stoi,
// so text that is not a number ends the command with exit code 1 rather than a usage message.
// Example: --max-body-mb 64 gives 64 * 1024 * 1024 = 67108864 bytes.
int serve(const std::map<std::string, std::string>& options, std::ostream& out,
          const CommandContext& context) {
    auto store = openExisting(options);
    HttpServerOptions http;
    if (auto it = options.find("listen"); it != options.end()) {
        // Port 0 is accepted here; the line printed after start shows server.port(), the port
        // actually bound.
        std::tie(http.address, http.port) = parseListenAddress(it->second);
    }
    if (auto it = options.find("threads"); it != options.end()) {
        const int threads = std::stoi(it->second);
        if (threads < 1 || threads > 64) {
            throw UsageError("--threads doit être entre 1 et 64.");
        }
        http.threads = static_cast<unsigned>(threads);
    }
    if (auto it = options.find("max-body-mb"); it != options.end()) {
        const int mb = std::stoi(it->second);
        if (mb < 1 || mb > 1024) {
            throw UsageError("--max-body-mb doit être entre 1 et 1024.");
        }
        http.maxBodyBytes = static_cast<std::size_t>(mb) * 1024 * 1024;
    }
    if (auto it = options.find("connections-per-address"); it != options.end()) {
        const int count = std::stoi(it->second);
        if (count < 1 || count > 10000) {
            throw UsageError("--connections-per-address doit être entre 1 et 10000.");
        }
        http.connectionsPerAddress = static_cast<unsigned>(count);
        // The overall connection limit is raised to at least the per-address limit, so a high
        // --connections-per-address is not capped by the default total.
        http.maxConnections = std::max(http.maxConnections, http.connectionsPerAddress);
    }
    http.logRequests = options.count("log") != 0;
    ApiOptions apiOptions;
    apiOptions.hashCost = context.hashCost;
    // Answers as a service from before the additions (barcode, credit limit): for trying
    // devices against one.
    apiOptions.announceExtensions = options.count("without-extensions") == 0;
    // The handler and gate lambdas hold a reference to api, and api to the store. server is
    // declared last, so it stops before either of them goes away.
    ServiceApi api(*store, apiOptions);
    HttpServer server(
        http, [&api](const HttpRequest& request) { return api.handle(request); },
        [&api](const HttpRequest& head) { return api.admit(head); });
    server.start();
    out << "Service à l'écoute sur http://" << http.address << ":" << server.port() << std::endl;
    // Without a waitForStop, the service is started and then stopped at once.
    if (context.waitForStop) {
        context.waitForStop(server.port());
    }
    server.stop();
    out << "Service arrêté." << std::endl;
    return 0;
}

// Dispatches on the command name. serve, migrate-store and init are handled before openExisting
// because none of them opens an existing store: migrate-store reads --from and writes --to, and
// init creates its store. Every other command opens the store once and returns 0 when nothing
// throws.
int run(const CommandSpec& spec, const std::map<std::string, std::string>& o, std::ostream& out,
        const CommandContext& context) {
    const std::string name = spec.name;
    if (name == "serve") {
        return serve(o, out, context);
    }
    if (name == "migrate-store") {
        if (!PgStore::isLocation(o.at("to"))) {
            throw UsageError("--to attend une adresse postgresql://...");
        }
        const std::string file = SqliteStore::fileIn(o.at("from"));
        if (!fs::exists(file)) {
            throw std::runtime_error("Aucune donnée dans " + o.at("from") + ".");
        }
        // The whole SQLite store is read into memory first and then loaded into the PostgreSQL
        // target. The counts printed come from that copy.
        const StoreCopy copy = copySqliteStore(file);
        PgStore target(o.at("to"));
        target.load(copy);
        out << copy.companies.size() << " entreprise(s), " << copy.users.size()
            << " utilisateur(s), " << copy.rows.size() << " ligne(s) synchronisée(s) copiées.\n";
        return 0;
    }
    if (name == "init") {
        std::unique_ptr<Store> created;
        if (o.count("database") != 0) {
            created = std::make_unique<PgStore>(o.at("database"));
        } else {
            const fs::path dir = o.at("data");
            // The folder is created if needed, and its permissions are replaced with owner read,
            // write and execute only, so group and others get no access to it.
            fs::create_directories(dir);
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
            created = std::make_unique<SqliteStore>(SqliteStore::fileIn(dir.string()));
        }
        Store& store = *created;
        // Both the company name and the admin login are checked before a password is chosen, so a
        // failing init neither prints a password nor creates a company.
        if (store.findCompanyByName(o.at("company"))) {
            throw std::runtime_error("L'entreprise « " + o.at("company") + " » existe déjà.");
        }
        if (store.findUserByLogin(o.at("admin"))) {
            throw std::runtime_error("L'identifiant « " + o.at("admin") + " » est déjà utilisé.");
        }
        const std::string password =
            choosePassword(context, "ZIVORA_ADMIN_PASSWORD", o.at("admin"), out);
        // The new company's id ties the first user to it. That user always gets the admin role,
        // and its display name defaults to the login.
        const std::int64_t companyId = store.createCompany(o.at("company"));
        User admin;
        admin.companyId = companyId;
        admin.login = o.at("admin");
        admin.name = o.count("name") ? o.at("name") : o.at("admin");
        admin.role = "admin";
        admin.passwordHash = hashPassword(password, context.hashCost);
        store.createUser(admin);
        out << "Entreprise « " << o.at("company") << " » créée (n° " << companyId
            << ") avec l'administrateur « " << admin.login << " ».\n";
        return 0;
    }
    auto store = openExisting(o);
    if (name == "add-user") {
        const Company company = companyNamed(*store, o.at("company"));
        User user;
        user.companyId = company.id;
        user.login = o.at("login");
        user.name = o.count("name") ? o.at("name") : o.at("login");
        // Without --role the user is a cashier. The role is validated before the login check and
        // before a password is chosen, so a bad role gives exit code 2 and no password is printed.
        user.role = o.count("role") ? o.at("role") : "cashier";
        if (!validRole(user.role)) {
            throw UsageError("Rôle invalide (lettres minuscules et _ seulement) : " + user.role);
        }
        if (store->findUserByLogin(user.login)) {
            throw std::runtime_error("L'identifiant « " + user.login + " » est déjà utilisé.");
        }
        const std::string password =
            choosePassword(context, "ZIVORA_USER_PASSWORD", user.login, out);
        user.passwordHash = hashPassword(password, context.hashCost);
        store->createUser(user);
        out << "Utilisateur « " << user.login << " » (" << user.role << ") ajouté à « "
            << company.name << " ».\n";
    } else if (name == "set-password") {
        const User user = userNamed(*store, o.at("login"));
        const std::string password =
            choosePassword(context, "ZIVORA_USER_PASSWORD", user.login, out);
        store->setUserPassword(user.id, hashPassword(password, context.hashCost));
        out << "Mot de passe de « " << user.login << " » changé ; ses sessions sont fermées.\n";
    } else if (name == "disable-user" || name == "enable-user") {
        const User user = userNamed(*store, o.at("login"));
        // One branch serves both commands; the active flag is true only for enable-user.
        store->setUserActive(user.id, name == "enable-user");
        out << "Utilisateur « " << user.login << " » "
            << (name == "enable-user" ? "réactivé" : "désactivé") << ".\n";
    } else if (name == "block") {
        const Company company = companyNamed(*store, o.at("company"));
        // An absent --message or --code is passed as an empty string, and unblock clears both the
        // same way.
        store->setCompanyBlocked(company.id, true, o.count("message") ? o.at("message") : "",
                                 o.count("code") ? o.at("code") : "");
        out << "Entreprise « " << company.name << " » suspendue.\n";
    } else if (name == "unblock") {
        const Company company = companyNamed(*store, o.at("company"));
        store->setCompanyBlocked(company.id, false, "", "");
        out << "Entreprise « " << company.name << " » réactivée.\n";
    } else if (name == "announce") {
        // Without --company, the announcement's companyId keeps its default, which the usage text
        // describes as an announcement for all companies.
        Announcement a;
        if (o.count("company")) {
            a.companyId = companyNamed(*store, o.at("company")).id;
        }
        a.title = o.at("title");
        a.body = o.at("body");
        a.publishedAt = isoTimeText(currentTimeMs());
        const auto id = store->addAnnouncement(a);
        out << "Annonce n° " << id << " publiée.\n";
    } else if (name == "list") {
        for (const auto& company : store->listCompanies()) {
            out << "Entreprise n° " << company.id << " « " << company.name
                << " » : " << (company.isActive ? "active" : "suspendue");
            // The block code is shown only for a suspended company that has one.
            if (!company.isActive && !company.blockCode.empty()) {
                out << " (" << company.blockCode << ")";
            }
            out << "\n";
            for (const auto& user : store->listUsers(company.id)) {
                out << "  " << user.login << " — " << user.name << " — " << user.role
                    << (user.isActive ? "" : " — désactivé") << "\n";
            }
        }
    } else if (name == "delete-row") {
        const Company company = companyNamed(*store, o.at("company"));
        // The table name is checked against the synchronised tables before it reaches the store,
        // and an unknown name is a usage error. deleteRow returns how many rows went, which may be
        // more than one; zero means the id was not found and gives exit code 1.
        if (!isSyncTable(o.at("table"))) {
            throw UsageError("Table inconnue : " + o.at("table"));
        }
        const int count = store->deleteRow(company.id, o.at("table"), o.at("id"));
        if (count == 0) {
            throw std::runtime_error("Aucune ligne " + o.at("id") + " dans " + o.at("table") + ".");
        }
        out << count << " ligne(s) supprimée(s).\n";
    }
    return 0;
}

}  // namespace

// Exit codes: 0 for success or help, 1 for a runtime failure, 2 for an unknown command or a usage
// error.
int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const CommandContext& context) {
    // An empty argument list is an error, with usage on err and exit 2. An explicit help request
    // is not: usage goes to out with exit 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printUsage(args.empty() ? err : out);
        return args.empty() ? 2 : 0;
    }
    const CommandSpec* spec = nullptr;
    for (const auto& candidate : commands()) {
        if (args[0] == candidate.name) {
            spec = &candidate;
        }
    }
    if (spec == nullptr) {
        err << "Commande inconnue : " << args[0] << "\n";
        printUsage(err);
        return 2;
    }
    // --help or -h anywhere after the command wins over every other argument and is checked before
    // any option. So "add-user --help" shows help even without the required options.
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            printCommandUsage(*spec, out);
            return 0;
        }
    }
    try {
        // libsodium is set up before parsing, so every command that hashes finds it ready.
        initCrypto();
        const auto options = parseOptions(*spec, args);
        return run(*spec, options, out, context);
    } catch (const UsageError& e) {
        err << "Erreur : " << e.what() << "\n";
        printCommandUsage(*spec, err);
        return 2;
    } catch (const std::exception& e) {
        err << "Erreur : " << e.what() << "\n";
        return 1;
    }
}

}  // namespace zivora::server
