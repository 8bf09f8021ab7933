/*
 * Converts the shop's records between rows and structs: products, sales, sale lines, stock
 * movements, clients, suppliers, debts, payment lines and two view rows. Each fromMap reads
 * through the mapread helpers, so a missing or mistyped required column throws RecordTypeError.
 * The toMap methods differ on optional columns: Product, Client and SaleDetail leave out unset
 * keys, while Sale, ClientDebt and CashSession write every key through jsonOf.
 */
#include "data/models/models.h"

#include "core/errors.h"
#include "data/models/map_read.h"

namespace zivora {

using namespace mapread;

namespace {
// A null status becomes an empty string, which matches neither refund code. " Refunded " matches
// refundFull.
QString normalizedRefundStatus(const std::optional<QString>& status) {
    return status.value_or(QString()).trimmed().toLower();
}
}  // namespace

// ---------------------------------------------------------------- Product

Product Product::fromMap(const RowMap& m) {
    Product p;
    p.id = requiredText(m, "id");
    p.nom = requiredText(m, "nom");
    p.prixAchat = requiredReal(m, "prix_achat");
    p.prixVente = requiredReal(m, "prix_vente");
    // Must be an integer: a stock stored as a real throws here.
    p.quantiteStock = requiredInteger(m, "quantite_stock");
    p.createdAt = requiredText(m, "created_at");
    p.updatedAt = requiredText(m, "updated_at");
    p.isSynced = requiredFlag(m, "is_synced");
    p.unite = optionalText(m, "unite");
    p.prixPar3 = optionalReal(m, "prix_par_3");
    p.prixPar12 = optionalReal(m, "prix_par_12");
    p.promoGroup = optionalText(m, "promo_group");
    p.promoPriceFor3 = optionalReal(m, "promo_price_for_3");
    // The code is read as stored, with no barcode normalization.
    p.codeBarre = optionalText(m, "code_barre");
    return p;
}

RowMap Product::toMap() const {
    RowMap m = RowMap::object();
    m["id"] = str(id);
    m["nom"] = str(nom);
    m["prix_achat"] = prixAchat;
    m["prix_vente"] = prixVente;
    m["quantite_stock"] = quantiteStock;
    m["created_at"] = str(createdAt);
    m["updated_at"] = str(updatedAt);
    m["is_synced"] = isSynced ? 1 : 0;
    if (unite) m["unite"] = str(*unite);
    if (prixPar3) m["prix_par_3"] = *prixPar3;
    if (prixPar12) m["prix_par_12"] = *prixPar12;
    if (promoGroup) m["promo_group"] = str(*promoGroup);
    if (promoPriceFor3) m["promo_price_for_3"] = *promoPriceFor3;
    if (codeBarre) m["code_barre"] = str(*codeBarre);
    return m;
}

// Optional arguments replace a value only when given, so passing nothing keeps the current unit
// and lot prices and cannot clear them.
Product Product::copyWith(double newPrixAchat, double newPrixVente, qint64 newQuantiteStock,
                          const QString& newUpdatedAt, const std::optional<QString>& newUnite,
                          const std::optional<double>& newPrixPar3,
                          const std::optional<double>& newPrixPar12) const {
    Product p = *this;
    p.prixAchat = newPrixAchat;
    p.prixVente = newPrixVente;
    p.quantiteStock = newQuantiteStock;
    p.updatedAt = newUpdatedAt;
    if (newUnite) p.unite = newUnite;
    if (newPrixPar3) p.prixPar3 = newPrixPar3;
    if (newPrixPar12) p.prixPar12 = newPrixPar12;
    // Any change made through a copy is marked as pending synchronisation.
    p.isSynced = false;
    return p;
}

// ---------------------------------------------------------------- Sale

Sale Sale::fromMap(const RowMap& m) {
    Sale s;
    s.id = requiredText(m, "id");
    s.type = requiredText(m, "type");
    s.total = requiredReal(m, "total");
    s.montantPaye = requiredReal(m, "montant_paye");
    s.soldeRestant = requiredReal(m, "solde_restant");
    s.date = requiredText(m, "date");
    s.isSynced = requiredFlag(m, "is_synced");
    // Trimmed readers make a blank method, reference, status or date read as nothing.
    s.paymentMethod = optionalTrimmedText(m, "payment_method");
    s.paymentReference = optionalTrimmedText(m, "payment_reference");
    s.montantRecu = optionalReal(m, "montant_recu");
    s.refundStatus = optionalTrimmedText(m, "refund_status");
    s.refundedAt = optionalTrimmedText(m, "refunded_at");
    s.montantRembourse = optionalReal(m, "montant_rembourse");
    return s;
}

RowMap Sale::toMap() const {
    RowMap m = RowMap::object();
    m["id"] = str(id);
    m["type"] = str(type);
    m["total"] = total;
    m["montant_paye"] = montantPaye;
    m["solde_restant"] = soldeRestant;
    m["date"] = str(date);
    m["is_synced"] = isSynced ? 1 : 0;
    m["payment_method"] = jsonOf(paymentMethod);
    m["payment_reference"] = jsonOf(paymentReference);
    m["montant_recu"] = jsonOf(montantRecu);
    m["refund_status"] = jsonOf(refundStatus);
    m["refunded_at"] = jsonOf(refundedAt);
    m["montant_rembourse"] = jsonOf(montantRembourse);
    return m;
}

bool Sale::isFullyRefunded() const {
    return normalizedRefundStatus(refundStatus) == QLatin1String(codes::refundFull);
}

bool Sale::isPartiallyRefunded() const {
    return normalizedRefundStatus(refundStatus) == QLatin1String(codes::refundPartial);
}

// ---------------------------------------------------------------- SaleDetail

RowMap SaleDetail::toMap() const {
    RowMap m = RowMap::object();
    m["id"] = str(id);
    m["vente_id"] = str(venteId);
    m["produit_id"] = str(produitId);
    m["quantite"] = quantite;
    m["prix_unitaire"] = prixUnitaire;
    if (remiseHtg) m["remise_htg"] = *remiseHtg;
    return m;
}

// ---------------------------------------------------------------- StockMovement

RowMap StockMovement::toMap() const {
    RowMap m = RowMap::object();
    m["id"] = str(id);
    m["produit_id"] = str(produitId);
    m["type"] = str(type);
    m["quantite"] = quantite;
    m["date"] = str(date);
    // The isSynced field is ignored on purpose, so every write stays pending.
    m["is_synced"] = 0;  // a movement is always written as pending
    return m;
}

// ---------------------------------------------------------------- Client / Supplier

namespace {
// Shared by Client and Supplier and reads only their three common columns. Client then adds its
// limit.
template <typename T>
T contactFromMap(const RowMap& m) {
    T c;
    c.id = requiredText(m, "id");
    c.nom = requiredText(m, "nom");
    c.telephone = requiredText(m, "telephone");
    return c;
}

template <typename T>
RowMap contactToMap(const T& c) {
    RowMap m = RowMap::object();
    m["id"] = str(c.id);
    m["nom"] = str(c.nom);
    m["telephone"] = str(c.telephone);
    return m;
}
}  // namespace

Client Client::fromMap(const RowMap& m) {
    Client c = contactFromMap<Client>(m);
    // A null or missing limit leaves the client with no limit.
    c.plafondCredit = optionalReal(m, "plafond_credit");
    return c;
}
RowMap Client::toMap() const {
    RowMap m = contactToMap(*this);
    if (plafondCredit) m["plafond_credit"] = *plafondCredit;
    return m;
}
Supplier Supplier::fromMap(const RowMap& m) {
    return contactFromMap<Supplier>(m);
}
RowMap Supplier::toMap() const {
    return contactToMap(*this);
}

// ---------------------------------------------------------------- debts

ClientDebt ClientDebt::fromMap(const RowMap& m) {
    ClientDebt d;
    d.id = requiredText(m, "id");
    d.clientId = requiredText(m, "client_id");
    d.venteId = optionalText(m, "vente_id");
    d.description = requiredText(m, "description");
    d.montantTotal = requiredReal(m, "montant_total");
    d.montantPaye = requiredReal(m, "montant_paye");
    d.soldeRestant = requiredReal(m, "solde_restant");
    d.date = requiredText(m, "date");
    d.isSynced = requiredFlag(m, "is_synced");
    return d;
}

RowMap ClientDebt::toMap() const {
    RowMap m = RowMap::object();
    m["id"] = str(id);
    m["client_id"] = str(clientId);
    m["vente_id"] = jsonOf(venteId);
    m["description"] = str(description);
    m["montant_total"] = montantTotal;
    m["montant_paye"] = montantPaye;
    m["solde_restant"] = soldeRestant;
    m["date"] = str(date);
    m["is_synced"] = isSynced ? 1 : 0;
    return m;
}

SupplierDebt SupplierDebt::fromMap(const RowMap& m) {
    SupplierDebt d;
    d.id = requiredText(m, "id");
    d.fournisseurId = requiredText(m, "fournisseur_id");
    d.description = requiredText(m, "description");
    // A null or missing type defaults to a credit purchase.
    d.type = optionalText(m, "type").value_or(QString::fromLatin1(codes::purchaseCredit));
    d.montantTotal = requiredReal(m, "montant_total");
    d.montantPaye = requiredReal(m, "montant_paye");
    d.soldeRestant = requiredReal(m, "solde_restant");
    d.date = requiredText(m, "date");
    d.isSynced = requiredFlag(m, "is_synced");
    return d;
}

RowMap SupplierDebt::toMap() const {
    RowMap m = RowMap::object();
    m["id"] = str(id);
    m["fournisseur_id"] = str(fournisseurId);
    m["description"] = str(description);
    m["type"] = str(type);
    m["montant_total"] = montantTotal;
    m["montant_paye"] = montantPaye;
    m["solde_restant"] = soldeRestant;
    m["date"] = str(date);
    m["is_synced"] = isSynced ? 1 : 0;
    return m;
}

// ---------------------------------------------------------------- payments

SalePaymentRecord SalePaymentRecord::fromMap(const RowMap& m) {
    SalePaymentRecord r;
    r.id = requiredText(m, "id");
    r.venteId = requiredText(m, "vente_id");
    // A missing method becomes an empty string, not cash.
    r.paymentMethod = optionalText(m, "payment_method").value_or(QString()).trimmed().toLower();
    r.montant = requiredReal(m, "montant");
    r.paymentReference = optionalTrimmedText(m, "payment_reference");
    // A fractional order is truncated, and a missing order gives 0.
    r.sortOrder = optionalTruncatedInteger(m, "sort_order").value_or(0);
    const auto flag = optionalTruncatedInteger(m, "is_synced");
    // True only when the key is present, holds an integer and equals 1. A real 1.0 reads as false.
    r.isSynced = m.contains("is_synced") && m["is_synced"].is_number_integer() && flag == 1;
    return r;
}

SalePaymentSplit SalePaymentRecord::toSplit() const {
    return SalePaymentSplit{paymentMethod, montant, paymentReference};
}

// ---------------------------------------------------------------- views

SaleWithClient SaleWithClient::fromMap(const RowMap& m) {
    SaleWithClient s;
    s.sale = Sale::fromMap(m);
    const auto name = optionalText(m, "client_name");
    // A blank name becomes nothing, the same as null.
    if (name && !name->trimmed().isEmpty()) s.clientName = name;
    return s;
}

SaleDetailView SaleDetailView::fromMap(const RowMap& m) {
    SaleDetailView v;
    v.productName = optionalText(m, "product_name").value_or(QStringLiteral("Produit"));
    // Requires quantity to be present and numeric before truncating it, so a missing or null
    // quantity throws instead of becoming 0. A non-null, non-number value is reported as "other".
    const RowMap& q = m.is_object() && m.contains("quantity") ? m["quantity"] : RowMap(nullptr);
    if (!q.is_number())
        throw RecordTypeError("quantity", "a number", q.is_null() ? "null" : "other");
    // Fractions are truncated: 2.7 becomes 2.
    v.quantity = optionalTruncatedInteger(m, "quantity").value_or(0);
    v.unitPrice = requiredReal(m, "unit_price");
    (void)optionalReal(m, "remise_htg");  // read for its type, then dropped
    // A missing purchase price reads as 0, so profit() then equals the whole line revenue.
    v.purchasePrice = optionalReal(m, "purchase_price").value_or(0);
    return v;
}

}  // namespace zivora
