/*
 * Applies checked product or client rows to the database in one transaction, matching each row to
 * stored data by name. Each import loads the existing rows once into hashes. It then reuses
 * prepared insert and update statements for every row, and updates the in-memory copies so that
 * later rows of the same file see what earlier rows wrote. Product imports turn stock differences
 * into movement rows and refuse a barcode held by another product name. Client imports skip a name
 * that several clients share. Steps reports progress through the optional callback, and the
 * outcome counts what happened to each row.
 */
#include "data/repositories/import_repository.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/ids.h"
#include "data/database/app_database.h"
#include "data/database/sql.h"
#include "data/database/unit_of_work.h"
#include "data/models/barcode.h"

#include <QHash>

#include <SQLiteCpp/Statement.h>

namespace zivora {

namespace {

void bindText(SQLite::Statement& s, int i, const QString& v) {
    s.bind(i, str(v));
}
void bindOptional(SQLite::Statement& s, int i, const std::optional<QString>& v) {
    // An absent value binds SQL NULL.
    if (v)
        bindText(s, i, *v);
    else
        s.bind(i);
}
void bindOptional(SQLite::Statement& s, int i, const std::optional<double>& v) {
    if (v)
        s.bind(i, *v);
    else
        s.bind(i);
}
// Resetting and clearing the bindings lets the same prepared statement take the next row;
// clearBindings sets every parameter back to NULL, so no value carries over from the previous row.
void run(SQLite::Statement& s) {
    s.exec();
    s.reset();
    s.clearBindings();
}

// Progress a few hundred times per import at most.
class Steps {
public:
    // The callback is called once with (0, total) at the start. Then it is called every total/200
    // rows, at least every row: 1000 rows report every 5, and 50 rows report every row.
    Steps(const ImportStep& step, qint64 total)
        : m_step(step), m_total(total), m_every(std::max<qint64>(1, total / 200)) {
        if (m_step) m_step(0, m_total);
    }
    void advance() {
        ++m_done;
        // The equality test reports the last row when the total is not a multiple of the step:
        // 1001 rows, stepping by 5, still end on (1001, 1001).
        if (m_step && (m_done % m_every == 0 || m_done == m_total)) m_step(m_done, m_total);
    }

private:
    // This is a reference to the caller's function, so Steps must not outlive it; an empty
    // function means no progress is reported.
    const ImportStep& m_step;
    qint64 m_total;
    qint64 m_every;
    qint64 m_done = 0;
};

}  // namespace

// The name and both prices are always replaced. Optional fields change only when given, and
// everything else, such as the id, comes from `current`.
Product ProductImportItem::appliedTo(const Product& current) const {
    Product p = current;
    p.nom = name;
    p.prixAchat = prixAchat;
    p.prixVente = prixVente;
    // A given stock is the target count, not an increase.
    if (stock) p.quantiteStock = *stock;
    if (unite) p.unite = unite;
    if (prixPar3) p.prixPar3 = prixPar3;
    if (prixPar12) p.prixPar12 = prixPar12;
    if (codeBarre) p.codeBarre = codeBarre;
    return p;
}

Client ClientImportItem::appliedTo(const Client& current) const {
    Client c = current;
    c.nom = name;
    c.telephone = phone;
    if (plafondCredit) c.plafondCredit = plafondCredit;
    return c;
}

// Only the fields an import can set are compared, so a row that matches is counted as unchanged
// and writes nothing.
bool sameProduct(const Product& a, const Product& b) {
    return a.nom == b.nom && a.prixAchat == b.prixAchat && a.prixVente == b.prixVente &&
           a.quantiteStock == b.quantiteStock && a.unite == b.unite && a.prixPar3 == b.prixPar3 &&
           a.prixPar12 == b.prixPar12 && a.codeBarre == b.codeBarre;
}

bool sameClient(const Client& a, const Client& b) {
    return a.nom == b.nom && a.telephone == b.telephone && a.plafondCredit == b.plafondCredit;
}

ImportRepository::ImportRepository(AppDatabase& database) : m_database(&database) {}

ImportOutcome ImportRepository::importProducts(const std::vector<ProductImportItem>& items,
                                               const ImportStep& step) {
    ImportOutcome outcome;
    UnitOfWork work(*m_database, UnitOfWork::Begin::immediate);
    SQLite::Database& db = work.db();
    // Read inside the transaction: what a sale or a pull changed since the check
    // is what the import starts from.
    QHash<QString, Product> existing;
    QHash<QString, QString> codes;  // barcode -> the name of the product that has it
    // Products are keyed by name; if two stored products share a name, QHash keeps the last one
    // read.
    for (Product& p : sql::queryAs<Product>(db, "SELECT * FROM produits")) {
        if (p.codeBarre) codes.insert(*p.codeBarre, p.nom);
        existing.insert(p.nom, std::move(p));
    }
    // The check saw an older snapshot: a code given meanwhile to another product
    // (a pull, the add form) fails the whole rather than leaving two owners.
    const auto takeCode = [&](const Product& p) {
        if (!p.codeBarre) return;
        const auto owner = codes.constFind(*p.codeBarre);
        // The codes map also receives each row's codes as they are applied, so two rows of one
        // file that give one code to two names also fail.
        if (owner != codes.constEnd() && *owner != p.nom)
            throw AppException(barcode::takenMessage(*p.codeBarre, *owner));
        codes.insert(*p.codeBarre, p.nom);
    };

    SQLite::Statement insert(db,
                             "INSERT INTO produits (id, nom, prix_achat, prix_vente, "
                             "quantite_stock, unite, prix_par_3, prix_par_12, code_barre, "
                             "created_at, updated_at, is_synced) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
    SQLite::Statement update(db,
                             "UPDATE produits SET nom = ?, prix_achat = ?, prix_vente = ?, "
                             "quantite_stock = ?, unite = ?, prix_par_3 = ?, prix_par_12 = ?, "
                             "code_barre = ?, updated_at = ?, is_synced = 0 WHERE id = ?");
    SQLite::Statement movement(db,
                               "INSERT INTO mouvements_stock (id, produit_id, type, quantite, "
                               "date, is_synced) VALUES (?, ?, ?, ?, ?, 0)");
    const std::string now = str(nowText());
    const auto move = [&](const QString& productId, qint64 delta) {
        // A zero difference writes no movement.
        if (delta == 0) return;
        bindText(movement, 1, newId());
        bindText(movement, 2, productId);
        movement.bind(3, delta > 0 ? codes::movementIn : codes::movementOut);
        // The quantity is stored as a positive number and the type gives the direction: a stored
        // stock of 10 with a target of 4 writes an exit of 6.
        movement.bind(4, static_cast<int64_t>(delta > 0 ? delta : -delta));
        movement.bind(5, now);
        run(movement);
    };

    Steps steps(step, static_cast<qint64>(items.size()));
    for (const ProductImportItem& item : items) {
        const auto found = existing.find(item.name);
        if (found == existing.end()) {
            // A new product starts from a default Product, so a missing stock leaves the default.
            Product p = item.appliedTo(Product{});
            p.id = newId();
            takeCode(p);
            bindText(insert, 1, p.id);
            bindText(insert, 2, p.nom);
            insert.bind(3, p.prixAchat);
            insert.bind(4, p.prixVente);
            insert.bind(5, static_cast<int64_t>(p.quantiteStock));
            bindOptional(insert, 6, p.unite);
            bindOptional(insert, 7, p.prixPar3);
            bindOptional(insert, 8, p.prixPar12);
            bindOptional(insert, 9, p.codeBarre);
            insert.bind(10, now);
            insert.bind(11, now);
            run(insert);
            // A new product with stock 12 writes an entry of 12; one with 0 writes none.
            move(p.id, p.quantiteStock);
            // Adding it to the map makes a later row of the same name update this product rather
            // than create a second one.
            existing.insert(p.nom, p);
            ++outcome.created;
        } else {
            const Product next = item.appliedTo(*found);
            if (sameProduct(next, *found)) {
                ++outcome.unchanged;
            } else {
                // The code is checked only when it changes, so a product keeping its own code is
                // not checked again.
                if (next.codeBarre != found->codeBarre) takeCode(next);
                bindText(update, 1, next.nom);
                update.bind(2, next.prixAchat);
                update.bind(3, next.prixVente);
                update.bind(4, static_cast<int64_t>(next.quantiteStock));
                bindOptional(update, 5, next.unite);
                bindOptional(update, 6, next.prixPar3);
                bindOptional(update, 7, next.prixPar12);
                bindOptional(update, 8, next.codeBarre);
                update.bind(9, now);
                bindText(update, 10, next.id);
                run(update);
                // The difference is taken against the stored copy before that copy is replaced;
                // the replacement makes a later row with the same name start from these values.
                move(next.id, next.quantiteStock - found->quantiteStock);
                *found = next;
                ++outcome.updated;
            }
        }
        steps.advance();
    }
    // Products are touched only if a row was written; an import where every row is unchanged still
    // commits, but touches nothing.
    if (outcome.created + outcome.updated > 0) work.touch(DataChange::products);
    work.commit();
    return outcome;
}

ImportOutcome ImportRepository::importClients(const std::vector<ClientImportItem>& items,
                                              const ImportStep& step) {
    ImportOutcome outcome;
    UnitOfWork work(*m_database, UnitOfWork::Begin::immediate);
    SQLite::Database& db = work.db();
    // Client names are not unique, so each name keeps every client that carries it.
    QHash<QString, QList<Client>> existing;
    for (Client& c : sql::queryAs<Client>(db, "SELECT * FROM clients"))
        existing[c.nom].append(std::move(c));

    SQLite::Statement insert(
        db, "INSERT INTO clients (id, nom, telephone, plafond_credit) VALUES (?, ?, ?, ?)");
    SQLite::Statement update(
        db, "UPDATE clients SET nom = ?, telephone = ?, plafond_credit = ? WHERE id = ?");
    Steps steps(step, static_cast<qint64>(items.size()));
    for (const ClientImportItem& item : items) {
        // operator[] inserts an empty list for an unknown name, and the append below fills it, so
        // a later row with the same name updates the new client instead of creating another.
        QList<Client>& same = existing[item.name];
        if (same.isEmpty()) {
            Client c = item.appliedTo(Client{});
            c.id = newId();
            bindText(insert, 1, c.id);
            bindText(insert, 2, c.nom);
            bindText(insert, 3, c.telephone);
            bindOptional(insert, 4, c.plafondCredit);
            run(insert);
            same.append(c);
            ++outcome.created;
        } else if (same.size() > 1) {
            ++outcome.skipped;
        } else {
            const Client next = item.appliedTo(same.front());
            if (sameClient(next, same.front())) {
                ++outcome.unchanged;
            } else {
                bindText(update, 1, next.nom);
                bindText(update, 2, next.telephone);
                bindOptional(update, 3, next.plafondCredit);
                bindText(update, 4, next.id);
                run(update);
                // Keeping the in-memory copy current makes a later row of the same name compare
                // against what was just written.
                same.front() = next;
                ++outcome.updated;
            }
        }
        steps.advance();
    }
    if (outcome.created + outcome.updated > 0) work.touch(DataChange::clients);
    work.commit();
    return outcome;
}

}  // namespace zivora
