/*
 * Stores suppliers and the shop's debts to them in SQLite, and turns a purchase into one debt plus
 * stock entries. Each write opens a UnitOfWork on the shared AppDatabase, writes its rows, marks
 * which kinds of data changed with touch, and commits. Reads go straight to the database
 * connection. recordPurchase records stock through the InventoryRepository built on the same
 * database.
 */
#include "data/repositories/supplier_repository.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/ids.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/database/unit_of_work.h"
#include "data/repositories/debt_payment.h"
#include "data/repositories/inventory_repository.h"

namespace zivora {

SupplierRepository::SupplierRepository(AppDatabase& database)
    : m_database(&database), m_inventory(database) {}

QString SupplierRepository::addSupplier(const QString& name, const QString& phone) {
    // The id is generated here, so the value returned is the one stored.
    const Supplier supplier{newId(), name.trimmed(), phone.trimmed()};
    UnitOfWork work(*m_database);
    sql::insertRow(work.db(), "fournisseurs", supplier.toMap());
    work.touch(DataChange::suppliers);
    work.commit();
    return supplier.id;
}

std::vector<Supplier> SupplierRepository::listSuppliers() {
    return sql::queryAs<Supplier>(m_database->database(),
                                  "SELECT * FROM fournisseurs ORDER BY nom ASC");
}

std::vector<SupplierDebt> SupplierRepository::listDebts() {
    return sql::queryAs<SupplierDebt>(m_database->database(),
                                      "SELECT * FROM dettes_fournisseurs ORDER BY date DESC");
}

QString SupplierRepository::addDebt(const QString& description, const QString& supplierId,
                                    const QString& type, double amount) {
    // Only the cash code counts as paid, and any other type text is stored as the credit code.
    // Example: 5000 on credit stores paid 0 and remaining 5000; in cash it stores paid 5000 and
    // remaining 0.
    const bool paid = type == QLatin1String(codes::purchaseCash);
    SupplierDebt debt;
    debt.id = newId();
    debt.fournisseurId = supplierId;
    debt.description = description.trimmed();
    debt.type = QString::fromLatin1(paid ? codes::purchaseCash : codes::purchaseCredit);
    debt.montantTotal = amount;
    debt.montantPaye = paid ? amount : 0.0;
    debt.soldeRestant = paid ? 0.0 : amount;
    debt.date = nowText();
    debt.isSynced = false;
    UnitOfWork work(*m_database);
    sql::insertRow(work.db(), "dettes_fournisseurs", debt.toMap());
    work.touch(DataChange::suppliers | DataChange::debts);
    work.commit();
    return debt.id;
}

void SupplierRepository::payDebt(const QString& debtId, double amount) {
    UnitOfWork work(*m_database);
    SQLite::Database& database = work.db();
    const RowMap row =
        sql::queryOne(database, "SELECT * FROM dettes_fournisseurs WHERE id = ?", {str(debtId)});
    // An unknown id throws before anything is written, and the unit of work is never committed.
    if (row.is_null()) throw AppException(QStringLiteral("Dette introuvable."));
    const SupplierDebt debt = SupplierDebt::fromMap(row);
    // The new paid and remaining figures come from applyDebtPayment; only these two columns and
    // is_synced are updated.
    const DebtAfterPayment after =
        applyDebtPayment(debt.montantTotal, debt.montantPaye, debt.soldeRestant, amount);

    RowMap values = RowMap::object();
    values["montant_paye"] = after.montantPaye;
    values["solde_restant"] = after.soldeRestant;
    values["is_synced"] = 0;
    sql::updateRow(database, "dettes_fournisseurs", values, "id = ?", {str(debtId)});
    work.touch(DataChange::suppliers | DataChange::debts);
    work.commit();
}

void SupplierRepository::recordPurchase(const QString& supplierId, const QString& type,
                                        const QString& note,
                                        const std::vector<SupplierPurchaseLine>& lines) {
    if (supplierId.trimmed().isEmpty())
        throw AppException(QStringLiteral("Selectionnez un fournisseur."));
    if (lines.empty()) throw AppException(QStringLiteral("Ajoutez au moins un produit."));
    // The total is taken at purchase prices: lines of 250 x 4 and 100 x 2 give 1200.
    double amount = 0.0;
    for (const auto& line : lines)
        amount += line.product.prixAchat * static_cast<double>(line.quantity);
    // The negated test also refuses a NaN total, which a plain amount <= 0 test would let through.
    if (!(amount > 0)) throw AppException(QStringLiteral("Le montant total doit etre positif."));

    const QString trimmedNote = note.trimmed();
    // Without a note, the description is "Achat du " followed by the first ten characters of
    // nowText().
    const QString description =
        trimmedNote.isEmpty() ? QStringLiteral("Achat du ") + nowText().left(10) : trimmedNote;

    // All or nothing: a line that cannot enter stock must not leave a debt behind
    // that a second attempt would record again.
    UnitOfWork work(*m_database);
    // addDebt and the stock adjustments run while this unit of work is open. work.commit() is
    // reached only after every line has been adjusted, so a throw from any of them skips it.
    addDebt(description, supplierId, type, amount);
    for (const auto& line : lines)
        m_inventory.adjustProductStock(line.product.id, line.quantity, true);
    work.commit();
}

}  // namespace zivora
