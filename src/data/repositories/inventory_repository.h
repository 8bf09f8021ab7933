#pragma once

#include "data/models/models.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace SQLite {
class Database;
}

namespace zivora {

class AppDatabase;

// The product catalogue and every stock change that is not a sale or a refund.
// Each stock change leaves a movement; every write marks the product unsynchronised.
class InventoryRepository {
public:
    explicit InventoryRepository(AppDatabase& database);  // not owned

    // All products by name, in SQLite's binary text order (upper case first).
    std::vector<Product> listProducts();
    // Products the web service refused at the last push, with its reason (product id
    // -> "Un produit porte déjà ce nom : Riz."); they stay unsent until changed.
    QHash<QString, QString> syncRefusals();

    // Creates the product, or tops up the one with exactly this (trimmed) name:
    // prices replaced, stock increased, optional values replaced only when given.
    // Either way one "ENTREE" movement of `quantity` is written; all of it or nothing.
    // A barcode given (trimmed, not empty) is checked (length, check digit of EAN-13,
    // EAN-8 and UPC-A) and must not be another product's; not given keeps the stored one.
    void addOrIncreaseProduct(const QString& name, double prixAchat, double prixVente,
                              qint64 quantity, const std::optional<QString>& unite = std::nullopt,
                              const std::optional<double>& prixPar3 = std::nullopt,
                              const std::optional<double>& prixPar12 = std::nullopt,
                              const std::optional<QString>& codeBarre = std::nullopt);

    // Renames and reprices a product; optional values not given stay as stored.
    // The stock is never changed here.
    // The barcode: not given keeps it, a blank text removes it, a code is checked as
    // above.
    void updateProduct(const QString& productId, const QString& name, double prixAchat,
                       double prixVente, const std::optional<QString>& unite = std::nullopt,
                       const std::optional<double>& prixPar3 = std::nullopt,
                       const std::optional<double>& prixPar12 = std::nullopt,
                       const std::optional<QString>& codeBarre = std::nullopt);

    // The product carrying exactly this barcode (spaces around it ignored), through the
    // barcode index.
    std::optional<Product> findProductByBarcode(const QString& code);

    // Throws the refusal when `code` (normalized) cannot be a product's: checks, then
    // another product than `productId` holding it.
    static void checkBarcode(SQLite::Database& db, const QString& code,
                             const QString& productId = QString());

    // A manual stock entry (`isEntry`) or exit of `quantity` units, with its
    // movement; both or neither.
    void adjustProductStock(const QString& productId, qint64 quantity, bool isEntry);

private:
    static void _createStockMovement(SQLite::Database& db, const QString& productId,
                                     qint64 quantity, const QString& type);

    AppDatabase* m_database;
};

}  // namespace zivora
