#pragma once

#include "data/models/models.h"

#include <QString>

#include <array>
#include <optional>

namespace zivora {

// The product screens' rules that need no pixels.
class ProductRules {
public:
    static constexpr qint64 kLowStockBelow = 6;
    static constexpr int kTableMinWidth = 760;

    static bool isLowStock(qint64 stock) { return stock < kLowStockBelow; }
    // Blank search: everything; otherwise the name contains the text, case ignored.
    static bool matchesSearch(const QString& name, const QString& search);
    // "1500 HTG", or "-" when absent.
    static QString optionalMoney(const std::optional<double>& value);
    static QString unitText(const std::optional<QString>& unit);

    // "Stock augmente de 3." / "Stock diminue de 3. (defectueux)"
    static QString stockMessage(bool isEntry, qint64 quantity, const QString& reason);

    // The edit dialog's fields as the update wants them.
    struct EditValues {
        QString name;
        double prixAchat = -1;
        double prixVente = -1;
        std::optional<QString> unite;
        std::optional<double> prixPar3;
        std::optional<double> prixPar12;
        QString codeBarre;  // blank removes the product's code
    };
    static EditValues readEdit(const QString& name, const QString& prixAchat,
                               const QString& prixVente, const QString& unite,
                               const QString& prixPar3, const QString& prixPar12,
                               const QString& codeBarre = QString());
    // Optional price fields: blank, unreadable or negative means "not given".
    static std::optional<double> optionalPrice(const QString& text);
};

// The add-product form: eight texts, their checks, and what is saved.
struct AddProductForm {
    QString name;
    QString prixAchat;
    QString prixVente;
    QString quantity = QStringLiteral("1");
    QString unite;
    QString prixPar3;
    QString prixPar12;
    QString codeBarre;

    enum Field {
        fName,
        fPrixAchat,
        fPrixVente,
        fQuantity,
        fUnite,
        fPrixPar3,
        fPrixPar12,
        fCodeBarre,
        kCount
    };
    // The message under each field, empty when the field is fine.
    std::array<QString, kCount> errors() const;
    bool isValid() const;

    struct Input {
        QString name;
        double prixAchat = 0;
        double prixVente = 0;
        qint64 quantity = 1;
        std::optional<QString> unite;
        std::optional<double> prixPar3;
        std::optional<double> prixPar12;
        std::optional<QString> codeBarre;
    };
    Input input() const;  // meaningful only when valid
};

}  // namespace zivora
