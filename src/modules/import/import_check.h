#pragma once

#include "data/models/models.h"
#include "data/repositories/import_repository.h"
#include "modules/import/import_rules.h"
#include "services/spreadsheet_reader.h"

#include <QHash>

#include <functional>
#include <utility>
#include <vector>

namespace zivora {

// The head of a file: its sheets, its header row and first rows, and the columns
// matched to the fields by their headers.
struct ImportPreview {
    QString fileName;
    QStringList sheets;  // a workbook's; empty for a .csv
    QString sheet;
    qint64 headerLine = 0;
    QStringList headers;
    std::vector<SheetRow> rows;  // at most ImportRules::kPreviewRows
    ColumnChoice columns;
};

// A refused row, said in full: "Ligne 14 : prix de vente manquant."
struct ImportRefusal {
    qint64 line = 0;
    QString text;
};

// A row that changes what is already there: "prix de vente 1500 → 1650".
struct ImportUpdate {
    qint64 line = 0;
    QString name;
    QStringList changes;
};

// Every row checked, before anything is written.
struct ImportPlan {
    ImportKind kind = ImportKind::products;
    std::vector<ProductImportItem> products;  // to write, in the file's order
    std::vector<ClientImportItem> clients;
    qint64 rows = 0;  // data rows read
    qint64 created = 0;
    qint64 unchanged = 0;
    std::vector<ImportUpdate> updates;
    std::vector<ImportRefusal> refused;

    qint64 toWrite() const {
        return static_cast<qint64>(kind == ImportKind::products ? products.size() : clients.size());
    }
};

// Reads the head of `path` (the sheet named `sheet`, else the kind's own, else
// the first). Throws an AppException the user can read.
ImportPreview previewImportFile(ImportKind kind, const QString& path, const QString& sheet);

// How far the check has gone, 0 to 1.
using ImportCheckProgress = std::function<void(double fraction)>;

// Reads every row of the file and checks it with the add forms' rules against
// what the shop already has. Throws when the file cannot be read or is too long.
ImportPlan checkImportFile(ImportKind kind, const QString& path, const QString& sheet,
                           const ColumnChoice& columns, const std::vector<Product>& products,
                           const std::vector<Client>& clients,
                           const ImportCheckProgress& progress = {});

// The row checks alone, row by row (tests feed rows straight in).
class ImportChecker {
public:
    ImportChecker(ImportKind kind, ColumnChoice columns, const std::vector<Product>& products,
                  const std::vector<Client>& clients);
    void add(const SheetRow& row);
    ImportPlan take() { return std::move(m_plan); }

private:
    QString _cell(const SheetRow& row, int field) const;
    void _refuse(qint64 line, const QStringList& reasons);
    bool _firstOccurrence(const SheetRow& row, const QString& name);
    // No other product has `code`, in the shop or higher in the file.
    bool _codeIsFree(const SheetRow& row, const QString& code, const QString& name);
    void _addProduct(const SheetRow& row);
    void _addClient(const SheetRow& row);

    ImportKind m_kind;
    ColumnChoice m_columns;
    ImportPlan m_plan;
    QHash<QString, Product> m_products;
    QHash<QString, QList<Client>> m_clients;
    QHash<QString, qint64> m_seen;    // name -> first line in the file
    QHash<QString, QString> m_codes;  // barcode -> the shop's product that has it
    QHash<QString, std::pair<qint64, QString>> m_seenCodes;  // barcode -> line and name in the file
};

}  // namespace zivora
