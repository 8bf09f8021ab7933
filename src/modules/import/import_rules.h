#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zivora {

// What a file is imported into.
enum class ImportKind { products, clients };

// A column the import knows: its caption in the preview and the template, how a
// refusal names it, whether a file must have it, and the headers that mean it.
struct ImportField {
    QString caption;  // "Prix vente"
    QString said;     // "prix de vente", in "Ligne 14 : prix de vente manquant."
    bool required = false;
    QStringList headers;  // normalised (see normalisedHeader)
};

// Column indexes of the fields of a kind, in field order; -1: not in the file.
using ColumnChoice = std::vector<int>;

// The rules of an import that need no file and no pixels.
class ImportRules {
public:
    // More rows than this are refused: the check keeps every row until the write.
    static constexpr qint64 kMaxRows = 100'000;
    // Rows shown in the preview.
    static constexpr int kPreviewRows = 8;

    // The product fields, in the order of the template: name, purchase price, sale
    // price, stock, unit, price for 3, price for a dozen, barcode.
    enum ProductField {
        pName,
        pPrixAchat,
        pPrixVente,
        pQuantity,
        pUnite,
        pPrixPar3,
        pPrixPar12,
        pCodeBarre
    };
    // The client fields: name, phone, credit limit.
    enum ClientField { cName, cPhone, cPlafondCredit };

    static const std::vector<ImportField>& fields(ImportKind kind);
    // The sheet a workbook is read from when it has one of that name ("Produits").
    static QString sheetName(ImportKind kind);
    // "produits" / "clients", in counts and messages.
    static QString noun(ImportKind kind);

    // Counts said in French, each agreeing with its noun (0 and 1 take the singular):
    // "1 produit", "2 clients".
    static QString counted(ImportKind kind, qint64 n);
    // After the check: "12 lignes vérifiées : 1 nouveau produit, 2 produits mis à
    // jour, 1 produit inchangé, 2 lignes refusées." (the unchanged only when some are).
    static QString checkSummary(ImportKind kind, qint64 rows, qint64 created, qint64 updated,
                                qint64 unchanged, qint64 refused);
    // After the write: "Importation terminée : 2 nouveaux clients, 1 client mis à jour."
    static QString doneSummary(ImportKind kind, qint64 created, qint64 updated);

    // Lower case, without accents, parentheses or punctuation: "Prix d'achat (HTG)"
    // is "prix d achat".
    static QString normalisedHeader(const QString& header);
    // Each field gets the first column whose header means it; a column serves once.
    static ColumnChoice matchColumns(ImportKind kind, const QStringList& headers);
    // What keeps the check from starting: a required field without a column, or
    // a column chosen twice; empty when the choice is complete.
    static QString choiceProblem(ImportKind kind, const ColumnChoice& columns,
                                 const QStringList& headers);

    // A number as shops type it: a dot or a French decimal comma, thousands apart by
    // spaces, dots or commas in threes, "HTG" after. "1,500" could be either reading
    // and is refused as ambiguous; a blank text is nothing.
    struct Number {
        std::optional<double> value;
        bool ambiguous = false;
    };
    static Number readNumber(const QString& text);
};

}  // namespace zivora
