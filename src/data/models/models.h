#pragma once

#include "data/database/row_map.h"
#include "data/models/sale_payment.h"

#include <QString>

#include <optional>

namespace zivora {

// Shared code values stored in rows.
namespace codes {
inline constexpr const char* saleCash = "COMPTANT";
inline constexpr const char* saleCredit = "CREDIT";
inline constexpr const char* movementIn = "ENTREE";
inline constexpr const char* movementOut = "SORTIE";
inline constexpr const char* refundPartial = "partial";
inline constexpr const char* refundFull = "refunded";
inline constexpr const char* purchaseCredit = "CREDIT";
inline constexpr const char* purchaseCash = "COMPTANT";
}  // namespace codes

// A row of "produits".
struct Product {
    QString id;
    QString nom;
    double prixAchat = 0;
    double prixVente = 0;
    qint64 quantiteStock = 0;
    QString createdAt;
    QString updatedAt;
    bool isSynced = false;
    std::optional<QString> unite;
    std::optional<double> prixPar3;
    std::optional<double> prixPar12;
    std::optional<QString> promoGroup;
    std::optional<double> promoPriceFor3;
    std::optional<QString> codeBarre;  // EAN, UPC, Code 128 or the shop's own

    static Product fromMap(const RowMap& m);
    // The six optional keys are written only when set, so an update never clears them.
    RowMap toMap() const;

    // Keeps id, name, creation time and promotion; clears the synchronisation flag;
    // unit and lot prices change only when given.
    Product copyWith(double newPrixAchat, double newPrixVente, qint64 newQuantiteStock,
                     const QString& newUpdatedAt,
                     const std::optional<QString>& newUnite = std::nullopt,
                     const std::optional<double>& newPrixPar3 = std::nullopt,
                     const std::optional<double>& newPrixPar12 = std::nullopt) const;
};

// A row of "ventes".
struct Sale {
    QString id;
    QString type;
    double total = 0;
    double montantPaye = 0;
    double soldeRestant = 0;
    QString date;
    bool isSynced = false;
    std::optional<QString> paymentMethod;
    std::optional<QString> paymentReference;
    std::optional<double> montantRecu;
    std::optional<QString> refundStatus;
    std::optional<QString> refundedAt;
    std::optional<double> montantRembourse;

    static Sale fromMap(const RowMap& m);
    RowMap toMap() const;  // always thirteen keys, nulls included

    bool isFullyRefunded() const;
    bool isPartiallyRefunded() const;
    bool isAnyRefund() const { return isFullyRefunded() || isPartiallyRefunded(); }
};

// A row of "vente_details"; written only.
struct SaleDetail {
    QString id;
    QString venteId;
    QString produitId;
    qint64 quantite = 0;
    double prixUnitaire = 0;
    std::optional<double> remiseHtg;

    RowMap toMap() const;
};

// A row of "mouvements_stock"; written only, always as not synchronised.
struct StockMovement {
    QString id;
    QString produitId;
    QString type;
    qint64 quantite = 0;
    QString date;
    bool isSynced = false;

    RowMap toMap() const;
};

// A row of "clients".
struct Client {
    Client() = default;
    Client(QString id, QString nom, QString telephone,
           std::optional<double> plafondCredit = std::nullopt)
        : id(std::move(id)),
          nom(std::move(nom)),
          telephone(std::move(telephone)),
          plafondCredit(plafondCredit) {}

    QString id;
    QString nom;
    QString telephone;
    std::optional<double> plafondCredit;  // the most the client may owe on credit (HTG)

    static Client fromMap(const RowMap& m);
    RowMap toMap() const;  // the limit only when set
};

// A row of "fournisseurs".
struct Supplier {
    QString id;
    QString nom;
    QString telephone;

    static Supplier fromMap(const RowMap& m);
    RowMap toMap() const;
};

// A row of "dettes_clients".
struct ClientDebt {
    QString id;
    QString clientId;
    std::optional<QString> venteId;
    QString description;
    double montantTotal = 0;
    double montantPaye = 0;
    double soldeRestant = 0;
    QString date;
    bool isSynced = false;

    static ClientDebt fromMap(const RowMap& m);
    RowMap toMap() const;
};

// A row of "dettes_fournisseurs".
struct SupplierDebt {
    QString id;
    QString fournisseurId;
    QString description;
    QString type = QString::fromLatin1(codes::purchaseCredit);
    double montantTotal = 0;
    double montantPaye = 0;
    double soldeRestant = 0;
    QString date;
    bool isSynced = false;

    static SupplierDebt fromMap(const RowMap& m);
    RowMap toMap() const;
};

// A row of "vente_paiements"; read only.
struct SalePaymentRecord {
    QString id;
    QString venteId;
    QString paymentMethod;  // trimmed, lower-cased; empty when absent
    double montant = 0;
    std::optional<QString> paymentReference;
    qint64 sortOrder = 0;
    bool isSynced = false;

    static SalePaymentRecord fromMap(const RowMap& m);
    SalePaymentSplit toSplit() const;
};

// One line of the paginated sales history.
struct SaleWithClient {
    Sale sale;
    std::optional<QString> clientName;  // null or blank becomes nothing

    static SaleWithClient fromMap(const RowMap& m);
};

// One product line of a sale as shown in its details.
struct SaleDetailView {
    QString productName;
    qint64 quantity = 0;
    double unitPrice = 0;
    double purchasePrice = 0;

    static SaleDetailView fromMap(const RowMap& m);
    double profit() const { return unitPrice * quantity - purchasePrice * quantity; }
};

}  // namespace zivora
