/*
 * Shared gtest fixture for the stock-screen tests. Over EnvTest it pins the clock, resets the
 * Dialogs recorder and offers real inventory, client and supplier repositories on the test
 * database. session() gives screens a ShopSession whose role is read from the mutable `role`
 * member on each request, and whose sync requests bump `syncs`. Tests therefore set the role
 * before building a screen and read the count afterwards. dialog() and fieldOf() find form dialogs
 * and their line edits by object name.
 */
#pragma once

#include "data/database/app_database.h"
#include "data/repositories/client_repository.h"
#include "data/repositories/inventory_repository.h"
#include "data/repositories/supplier_repository.h"
#include "modules/stock/repository_stock_backend.h"
#include "modules/stock/shop_dialog.h"
#include "shared_ui/dialogs.h"
#include "shared_ui/message_bar.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zivora::testing {

// A shop screen over the real repositories in a temp folder, with a role the
// test picks and a count of the synchronisations asked for.
class ShopScreenTest : public EnvTest {
protected:
    void SetUp() override {
        env.pinClock(QStringLiteral("2025-03-07T14:05:09"));
        Dialogs::clearShown();
        Dialogs::clearAnswers();
        env.database().database();
    }
    // Rejects every dialog still open and flushes deferred deletes, so widgets from one test do
    // not outlive it.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w)) d->done(QDialog::Rejected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ShopSession session() {
        ShopSession s;
        // The lambda captures `this`, so it returns whatever `role` holds when the screen asks,
        // not its value when the session was made.
        s.role = [this] { return give(role); };
        s.requestSync = [this] { ++syncs; };
        return s;
    }
    // A coroutine that completes at once with the given role, for the session's asynchronous role
    // API.
    static QCoro::Task<std::optional<QString>> give(std::optional<QString> r) { co_return r; }
    // The open form dialog with that object name, once it shows.
    ShopFormDialog* dialog(const QString& objectName) {
        ShopFormDialog* found = nullptr;
        // waitUntil polls until a visible ShopFormDialog with that name exists. If none appears,
        // `found` stays null; when several match, the last one listed wins.
        waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<ShopFormDialog*>(w);
                if (d && d->isVisible() && d->objectName() == objectName) found = d;
            }
            return found != nullptr;
        });
        return found;
    }
    QLineEdit* fieldOf(ShopFormDialog* d, const QString& name) {
        // A null dialog yields null instead of a lookup.
        return d ? d->findChild<QLineEdit*>(name) : nullptr;
    }

    InventoryRepository inventory{env.database()};
    ClientRepository clientRepo{env.database()};
    SupplierRepository supplierRepo{env.database()};
    // Admin by default; tests that need another role change it before building screens.
    std::optional<QString> role = QStringLiteral("admin");
    int syncs = 0;
};

}  // namespace zivora::testing
