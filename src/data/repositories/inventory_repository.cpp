/*
 * Manages the product catalogue: listing, creating or topping up by name, editing, looking up by
 * barcode, and manual stock adjustments. Each write runs inside a UnitOfWork, records stock
 * changes as mouvements_stock rows through _createStockMovement, touches DataChange::products and
 * commits. Barcodes are normalized with barcode::normalized and validated by checkBarcode. Both
 * addOrIncreaseProduct and updateProduct pass checkBarcode the product's own id, so a product
 * never conflicts with its own code.
 */
#include "data/repositories/inventory_repository.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/ids.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/database/sync_refusals.h"
#include "data/database/unit_of_work.h"
#include "data/models/barcode.h"

namespace zivora {

InventoryRepository::InventoryRepository(AppDatabase& database) : m_database(&database) {}

std::vector<Product> InventoryRepository::listProducts() {
    return sql::queryAs<Product>(m_database->database(), "SELECT * FROM produits ORDER BY nom ASC");
}

// The refusals are read for the produits table only.
QHash<QString, QString> InventoryRepository::syncRefusals() {
    return sync_refusals::reasons(m_database->database(), "produits");
}

void InventoryRepository::addOrIncreaseProduct(const QString& name, double prixAchat,
                                               double prixVente, qint64 quantity,
                                               const std::optional<QString>& unite,
                                               const std::optional<double>& prixPar3,
                                               const std::optional<double>& prixPar12,
                                               const std::optional<QString>& codeBarre) {
    const QString nom = name.trimmed();
    // A code that normalizes to nothing is treated as not given.
    const std::optional<QString> code = codeBarre ? barcode::normalized(*codeBarre) : std::nullopt;
    UnitOfWork work(*m_database);
    SQLite::Database& database = work.db();
    const RowMap existing =
        sql::queryOne(database, "SELECT * FROM produits WHERE nom = ? LIMIT 1", {str(nom)});
    // A new product passes an empty id, so every product holding the code counts. A top-up passes
    // its own id, so re-entering its current code passes.
    if (code)
        checkBarcode(database, *code,
                     existing.is_object()
                         ? QString::fromStdString(existing["id"].get<std::string>())
                         : QString());

    QString productId;
    if (!existing.is_null()) {
        const Product current = Product::fromMap(existing);
        // The given quantity is added to the stored stock: 5 in stock and 3 added gives 8.
        // copyWith takes the new prices, timestamp and optional values.
        Product merged = current.copyWith(prixAchat, prixVente, current.quantiteStock + quantity,
                                          nowText(), unite, prixPar3, prixPar12);
        // Only a given code replaces the stored one.
        if (code) merged.codeBarre = code;
        sql::updateRow(database, "produits", merged.toMap(), "id = ?", {str(current.id)});
        productId = current.id;
    } else {
        Product p;
        p.id = newId();
        p.nom = nom;
        p.prixAchat = prixAchat;
        p.prixVente = prixVente;
        p.quantiteStock = quantity;
        p.unite = unite;
        p.prixPar3 = prixPar3;
        p.prixPar12 = prixPar12;
        p.codeBarre = code;
        p.createdAt = nowText();
        p.updatedAt = p.createdAt;
        p.isSynced = false;
        sql::insertRow(database, "produits", p.toMap());
        productId = p.id;
    }
    // The movement records the added quantity, not the resulting stock, in both the create and
    // top-up paths: 5 + 3 writes an entry of 3.
    _createStockMovement(database, productId, quantity, QString::fromLatin1(codes::movementIn));
    work.touch(DataChange::products);
    work.commit();
}

void InventoryRepository::updateProduct(const QString& productId, const QString& name,
                                        double prixAchat, double prixVente,
                                        const std::optional<QString>& unite,
                                        const std::optional<double>& prixPar3,
                                        const std::optional<double>& prixPar12,
                                        const std::optional<QString>& codeBarre) {
    const QString nom = name.trimmed();
    // The name and prices are validated before any unit of work is opened.
    if (nom.isEmpty()) throw AppException(QStringLiteral("Le nom du produit est obligatoire."));
    if (prixAchat < 0 || prixVente < 0)
        throw AppException(QStringLiteral("Les prix doivent etre positifs."));

    UnitOfWork work(*m_database);
    SQLite::Database& database = work.db();
    // Existence is checked first, so an unknown id gets its own message rather than passing the
    // name check.
    if (sql::queryOne(database, "SELECT id FROM produits WHERE id = ?", {str(productId)}).is_null())
        throw AppException(QStringLiteral("Produit introuvable."));
    // `id <> ?` excludes the product itself, so keeping its current name passes.
    if (!sql::queryOne(database, "SELECT id FROM produits WHERE nom = ? AND id <> ? LIMIT 1",
                       {str(nom), str(productId)})
             .is_null())
        throw AppException(QStringLiteral("Un autre produit porte deja ce nom."));
    // A given but blank text normalizes to nothing.
    const std::optional<QString> code = codeBarre ? barcode::normalized(*codeBarre) : std::nullopt;
    if (code) checkBarcode(database, *code, productId);

    RowMap values = RowMap::object();
    values["nom"] = str(nom);
    values["prix_achat"] = prixAchat;
    values["prix_vente"] = prixVente;
    values["updated_at"] = str(nowText());
    values["is_synced"] = 0;
    // Not given means "keep": this form cannot clear a unit or a lot price.
    if (unite) values["unite"] = str(*unite);
    if (prixPar3) values["prix_par_3"] = *prixPar3;
    if (prixPar12) values["prix_par_12"] = *prixPar12;
    // The column is written only when a barcode argument was given. A given blank writes the empty
    // optional through jsonOf, which removes the stored code.
    if (codeBarre) values["code_barre"] = jsonOf(code);
    sql::updateRow(database, "produits", values, "id = ?", {str(productId)});
    work.touch(DataChange::products);
    work.commit();
}

std::optional<Product> InventoryRepository::findProductByBarcode(const QString& code) {
    const std::optional<QString> normalized = barcode::normalized(code);
    // A code that normalizes to nothing finds nothing, without a query.
    if (!normalized) return std::nullopt;
    const RowMap row =
        sql::queryOne(m_database->database(), "SELECT * FROM produits WHERE code_barre = ? LIMIT 1",
                      {str(*normalized)});
    if (!row.is_object()) return std::nullopt;
    return Product::fromMap(row);
}

void InventoryRepository::checkBarcode(SQLite::Database& db, const QString& code,
                                       const QString& productId) {
    // Format problems are thrown before any lookup.
    if (const auto problem = barcode::problemWith(code)) throw AppException(*problem);
    const RowMap other =
        sql::queryOne(db, "SELECT nom FROM produits WHERE code_barre = ? AND id IS NOT ? LIMIT 1",
                      {str(code), productId.isEmpty() ? RowMap(nullptr) : RowMap(str(productId))});
    if (other.is_object())
        throw AppException(
            barcode::takenMessage(code, QString::fromStdString(other["nom"].get<std::string>())));
}

void InventoryRepository::adjustProductStock(const QString& productId, qint64 quantity,
                                             bool isEntry) {
    // A quantity below 1 is refused in both directions; isEntry alone gives the direction.
    if (quantity < 1) throw AppException(QStringLiteral("La quantite doit etre superieure a 0."));
    UnitOfWork work(*m_database);
    SQLite::Database& database = work.db();
    const RowMap row = sql::queryOne(database, "SELECT quantite_stock FROM produits WHERE id = ?",
                                     {str(productId)});
    if (row.is_null()) throw AppException(QStringLiteral("Produit introuvable."));
    const qint64 stock = row.value("quantite_stock", qint64{0});
    const qint64 next = isEntry ? stock + quantity : stock - quantity;
    // Example: a stock of 3 with an exit of 5 gives -2, which is refused before anything is
    // written.
    if (next < 0) throw AppException(QStringLiteral("Stock insuffisant pour cette sortie."));

    RowMap values = RowMap::object();
    values["quantite_stock"] = next;
    values["updated_at"] = str(nowText());
    values["is_synced"] = 0;
    sql::updateRow(database, "produits", values, "id = ?", {str(productId)});
    // The movement stores the positive quantity, and its type gives the direction.
    _createStockMovement(database, productId, quantity,
                         QString::fromLatin1(isEntry ? codes::movementIn : codes::movementOut));
    work.touch(DataChange::products);
    work.commit();
}

// The movement is written through the caller's database handle, so it belongs to the caller's unit
// of work.
void InventoryRepository::_createStockMovement(SQLite::Database& db, const QString& productId,
                                               qint64 quantity, const QString& type) {
    StockMovement movement;
    movement.id = newId();
    movement.produitId = productId;
    movement.type = type;
    movement.quantite = quantity;
    movement.date = nowText();
    movement.isSynced = false;
    sql::insertRow(db, "mouvements_stock", movement.toMap());
}

}  // namespace zivora
