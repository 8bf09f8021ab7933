// Records sales through SalesRepository in a loop until it is killed, on the shop
// database given as its first argument (products p1..p3 and client c1 already in it).
// After each commit it writes "recorded <id> <cash|split|credit>" to stdout, flushed,
// so whoever kills it knows which sales it must find again.
#include "core/thread_runtime.h"
#include "data/database/app_database.h"
#include "data/repositories/role_provider.h"
#include "data/repositories/sales_repository.h"

#include <QCoreApplication>

#include <cstdio>
#include <random>

namespace {

class AdminRole final : public zivora::RoleProvider {
public:
    std::optional<QString> getRole() override { return QStringLiteral("admin"); }
};

}  // namespace

int main(int argc, char** argv) {
    zivora::setUpThreadRuntime();
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: sale_recorder_child DATABASE SEED\n");
        return 2;
    }
    zivora::AppDatabase database(QString::fromLocal8Bit(argv[1]));
    AdminRole roles;
    zivora::SalesRepository sales(database, roles);
    std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    const QString products[] = {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")};

    for (long n = 0; n < 1000000; ++n) {
        std::vector<zivora::SaleInputItem> items;
        const int lines = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < lines; ++i)
            items.push_back({products[random() % 3], 1 + static_cast<qint64>(random() % 3), {}});
        QString id;
        const char* kind = "cash";
        switch (n % 3) {
            case 0:
                id = sales.sellCash(items, std::nullopt, QStringLiteral("cash"));
                break;
            case 1: {
                // Every price is at least 100: 50 by MonCash, the rest in cash.
                double total = 0;
                for (const auto& item : items)
                    total += static_cast<double>(item.quantity) *
                             (item.productId == products[0]   ? 100.0
                              : item.productId == products[1] ? 175.0
                                                              : 250.0);
                kind = "split";
                id = sales.sellCash(items, std::nullopt, std::nullopt, std::nullopt,
                                    std::vector<zivora::SalePaymentSplit>{
                                        {QStringLiteral("cash"), total - 50.0, std::nullopt},
                                        {QStringLiteral("moncash"), 50.0, QStringLiteral("MC-1")}});
                break;
            }
            default:
                kind = "credit";
                id = sales.sellCredit(items, QStringLiteral("c1"));
        }
        std::printf("recorded %s %s\n", id.toUtf8().constData(), kind);
        std::fflush(stdout);
    }
    return 0;
}
