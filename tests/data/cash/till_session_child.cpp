// Keeps a till's session open and sells in it until it is killed, on the shop
// database given as its first argument (product p1 already in it). Writes
// "opened <session>", then "recorded <sale>" and "moved <movement>" after each
// commit, flushed, so whoever kills it knows what it must find again.
#include "core/thread_runtime.h"
#include "data/database/app_database.h"
#include "data/repositories/cash_session_repository.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

class AdminRole final : public zivora::RoleProvider {
public:
    std::optional<QString> getRole() override { return QStringLiteral("admin"); }
};

}  // namespace

int main(int argc, char** argv) {
    zivora::setUpThreadRuntime();
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: till_session_child DATABASE\n");
        return 2;
    }
    zivora::AppDatabase database(QString::fromLocal8Bit(argv[1]));
    AdminRole roles;
    zivora::SalesRepository sales(database, roles);
    zivora::CashSessionRepository till(database, roles, [] {
        return zivora::CashTillIdentity{QStringLiteral("kill-till"), QStringLiteral("Caisse"),
                                        QStringLiteral("Marie")};
    });
    till.setSessionsEnabled(true);
    auto session = till.currentSession();
    if (!session) session = till.openSession(800);
    std::printf("opened %s\n", session->id.toUtf8().constData());
    std::fflush(stdout);
    for (long n = 0; n < 1000000; ++n) {
        const QString id = till.recordSale([&] {
            return sales.sellCash({{QStringLiteral("p1"), 1, std::nullopt}}, std::nullopt,
                                  QStringLiteral("cash"));
        });
        std::printf("recorded %s\n", id.toUtf8().constData());
        std::fflush(stdout);
        if (n % 5 == 4) {
            const auto moved =
                till.addCashMovement(QStringLiteral("SORTIE"), 7, QStringLiteral("Monnaie"));
            std::printf("moved %s\n", moved.id.toUtf8().constData());
            std::fflush(stdout);
        }
    }
    return 0;
}
