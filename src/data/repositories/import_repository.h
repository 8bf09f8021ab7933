#pragma once

#include "data/models/models.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zivora {

class AppDatabase;

// A product row of an imported file, checked. The name is the key: a product of
// that (trimmed) name is updated, otherwise one is created.
struct ProductImportItem {
    QString name;
    double prixAchat = 0;
    double prixVente = 0;
    // The stock to reach (a count of the shelf, as an export gives it): the
    // difference becomes an entry or an exit movement. Nothing: a new product
    // starts at 0, an existing one keeps its stock.
    std::optional<qint64> stock;
    // Given: replaces; nothing: kept, as the add form does.
    std::optional<QString> unite;
    std::optional<double> prixPar3;
    std::optional<double> prixPar12;
    std::optional<QString> codeBarre;  // checked and normalised

    // `current` as the import leaves it (id, creation and promotion kept).
    Product appliedTo(const Product& current) const;
};

// A client row of an imported file, checked; the name is the key.
struct ClientImportItem {
    QString name;
    QString phone;
    // Given: replaces; nothing: the stored limit is kept (a blank cell cannot lift one).
    std::optional<double> plafondCredit;

    Client appliedTo(const Client& current) const;
};

struct ImportOutcome {
    qint64 created = 0;
    qint64 updated = 0;
    qint64 unchanged = 0;
    qint64 skipped = 0;  // a name several clients share: which one is meant is unknown
};

// Rows written so far and rows in all, called on the writing thread.
using ImportStep = std::function<void(qint64 done, qint64 total)>;

// Writes an import in one transaction: every row or none.
class ImportRepository {
public:
    explicit ImportRepository(AppDatabase& database);  // not owned

    // Creates or updates by name; every stock change leaves its movement and every
    // written product is marked unsynchronised, as the add form's writes are. A
    // barcode another product took since the check fails the whole (AppException).
    ImportOutcome importProducts(const std::vector<ProductImportItem>& items,
                                 const ImportStep& step = {});
    ImportOutcome importClients(const std::vector<ClientImportItem>& items,
                                const ImportStep& step = {});

private:
    AppDatabase* m_database;
};

bool sameProduct(const Product& a, const Product& b);  // every imported field equal
bool sameClient(const Client& a, const Client& b);     // every imported field equal

}  // namespace zivora
