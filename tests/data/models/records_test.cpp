/*
 * Checks how the record types in the models header move between database rows (RowMap, parsed from
 * JSON text) and typed fields. Two helper rows, a product and a cash sale, are parsed once and
 * then changed per test. Each test reads a row with fromMap, checks the typed fields, and writes
 * it back with toMap to check keys, key order and value kinds. A required key that is missing or
 * of the wrong kind must raise RecordTypeError naming that key, while optional text is trimmed and
 * blank text reads as absent.
 */
#include "data/models/models.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace zivora {
namespace {

// Every optional product key is present but null, so the reader must treat null like absence; the
// tests below set some of them to see which keys toMap writes back.
RowMap productRow() {
    return RowMap::parse(R"({"id":"p1","nom":"Riz","prix_achat":12,"prix_vente":15.5,
        "quantite_stock":40,"created_at":"2025-03-07T14:05:09.120",
        "updated_at":"2025-03-07T14:05:09.120","is_synced":1,"unite":null,"prix_par_3":null,
        "prix_par_12":null,"promo_group":null,"promo_price_for_3":null})");
}

// The sale row packs the trim cases together: a blank payment method, a padded reference and
// refund status, and an empty refunded_at, each of which the sale test expects to be normalised.
RowMap saleRow() {
    return RowMap::parse(R"({"id":"v1","type":"COMPTANT","total":1500,"montant_paye":1500,
        "solde_restant":0,"date":"2025-03-07T14:05:09.120","is_synced":0,"payment_method":"  ",
        "payment_reference":" TX-1 ","montant_recu":2000,"refund_status":" REFUNDED ",
        "refunded_at":"","montant_rembourse":1500})");
}

TEST(ProductRecord, IntegersWidenAndOptionalKeysAreWrittenOnlyWhenSet) {
    const Product p = Product::fromMap(productRow());
    EXPECT_DOUBLE_EQ(p.prixAchat, 12.0);
    EXPECT_TRUE(p.isSynced);
    const RowMap m = p.toMap();
    // Eight keys, because the four optional fields are null in the row and Product::toMap leaves
    // unset optionals out rather than writing null.
    EXPECT_EQ(m.size(), 8u);
    // The row held the integer 12; fromMap widens it to double, so it comes back as a
    // floating-point number.
    EXPECT_TRUE(m["prix_achat"].is_number_float());
    std::vector<std::string> keys;
    // The expected list is not alphabetical, so the map must keep the order in which toMap wrote
    // the keys.
    for (const auto& [k, v] : m.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "nom", "prix_achat", "prix_vente", "quantite_stock",
                                        "created_at", "updated_at", "is_synced"}));

    RowMap full = productRow();
    full["unite"] = "sac";
    full["prix_par_3"] = 40;
    full["promo_group"] = "boissons";
    full["promo_price_for_3"] = 100.5;
    const RowMap out = Product::fromMap(full).toMap();
    // Four optionals set plus the eight required keys gives 12; prix_par_12 is still null and
    // stays out.
    EXPECT_EQ(out.size(), 12u);
    EXPECT_EQ(out["unite"], "sac");
    EXPECT_FALSE(out.contains("prix_par_12"));
}

TEST(ProductRecord, CopyWithKeepsIdentityAndPromotionAndClearsTheFlag) {
    RowMap row = productRow();
    row["unite"] = "sac";
    row["prix_par_3"] = 40.0;
    row["promo_group"] = "g";
    row["promo_price_for_3"] = 30.0;
    const Product p = Product::fromMap(row);
    // Among the new values only quantity and updatedAt are checked; carried-over fields are
    // compared with the source, and isSynced is cleared even though the source row had is_synced
    // 1.
    const Product kept = p.copyWith(13, 16, 50, QStringLiteral("later"));
    EXPECT_EQ(kept.id, p.id);
    EXPECT_EQ(kept.nom, p.nom);
    EXPECT_EQ(kept.createdAt, p.createdAt);
    EXPECT_EQ(kept.updatedAt, QStringLiteral("later"));
    EXPECT_EQ(kept.quantiteStock, 50);
    EXPECT_EQ(kept.unite, QStringLiteral("sac"));
    EXPECT_EQ(kept.prixPar3, 40.0);
    EXPECT_EQ(kept.promoGroup, QStringLiteral("g"));
    EXPECT_FALSE(kept.isSynced);
    // Passing the trailing arguments replaces the unit and both lot prices, while promoPriceFor3,
    // which this call does not take, keeps 30.
    const Product changed =
        p.copyWith(13, 16, 50, QStringLiteral("later"), QStringLiteral("kg"), 35.0, 120.0);
    EXPECT_EQ(changed.unite, QStringLiteral("kg"));
    EXPECT_EQ(changed.prixPar3, 35.0);
    EXPECT_EQ(changed.prixPar12, 120.0);
    EXPECT_EQ(changed.promoPriceFor3, 30.0);
}

TEST(RecordTypes, MissingOrWrongRequiredValuesNameTheKey) {
    struct Case {
        const char* key;
        RowMap value;  // null means "remove the key"
    };
    // Each case breaks one required key: it is removed, or given a kind fromMap must reject, such
    // as a number for text, text for a number, a fraction for the integer stock, or nothing for
    // the flag and the timestamp.
    const Case cases[] = {
        {"nom", nullptr},       {"nom", 5},
        {"prix_vente", "15"},   {"quantite_stock", 4.5},
        {"is_synced", nullptr}, {"created_at", nullptr},
    };
    for (const auto& c : cases) {
        RowMap row = productRow();
        if (c.value.is_null())
            row.erase(c.key);
        else
            row[c.key] = c.value;
        try {
            Product::fromMap(row);
            // Reaching this line means fromMap accepted the broken row, which counts as a failure
            // naming the key.
            ADD_FAILURE() << "accepted " << c.key;
        } catch (const RecordTypeError& e) {
            EXPECT_EQ(e.key(), c.key);
            // The key must appear both in key() and inside the what() message.
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos);
        }
    }
    // Every key is present and only is_synced is text, so ClientDebt must reject "1" instead of
    // reading it as true.
    RowMap debt = RowMap::parse(R"({"id":"d","client_id":"c","description":"x","montant_total":1,
        "montant_paye":0,"solde_restant":1,"date":"d","is_synced":"1"})");
    EXPECT_THROW(ClientDebt::fromMap(debt), RecordTypeError);
}

TEST(SaleRecord, TrimsOptionalTextsAndDerivesRefundFlags) {
    const Sale s = Sale::fromMap(saleRow());
    // The blank payment method and the empty refunded_at read as absent, while the padded
    // reference and status are trimmed.
    EXPECT_FALSE(s.paymentMethod.has_value());
    EXPECT_EQ(s.paymentReference, QStringLiteral("TX-1"));
    EXPECT_FALSE(s.refundedAt.has_value());
    EXPECT_TRUE(s.isFullyRefunded());
    EXPECT_FALSE(s.isPartiallyRefunded());
    EXPECT_TRUE(s.isAnyRefund());
    EXPECT_EQ(s.refundStatus, QStringLiteral("REFUNDED"));
    const RowMap m = s.toMap();
    // Unlike Product, Sale writes its unset optional columns as explicit nulls, so all 13 keys are
    // present.
    EXPECT_EQ(m.size(), 13u);
    EXPECT_TRUE(m["payment_method"].is_null());
    EXPECT_TRUE(m["refunded_at"].is_null());
    // The flag goes out as the integer 0, not as a boolean.
    EXPECT_EQ(m["is_synced"], 0);

    struct Case {
        RowMap status;
        bool full, partial;
    };
    // Status matching ignores case and surrounding blanks: " Partial" counts as partial and
    // "refunded" as full, while null and unknown text set neither flag.
    for (const Case& c : {Case{nullptr, false, false}, Case{" Partial", false, true},
                          Case{"refunded", true, false}, Case{"other", false, false}}) {
        RowMap row = saleRow();
        row["refund_status"] = c.status;
        const Sale x = Sale::fromMap(row);
        EXPECT_EQ(x.isFullyRefunded(), c.full);
        EXPECT_EQ(x.isPartiallyRefunded(), c.partial);
        EXPECT_EQ(x.isAnyRefund(), c.full || c.partial);
    }
}

TEST(WriteOnlyRecords, MovementAlwaysPendingAndDetailDiscountOnlyWhenSet) {
    // Built with isSynced true, yet toMap writes 0, so a movement is always written as pending.
    StockMovement mv{QStringLiteral("m"),      QStringLiteral("p"),
                     QStringLiteral("SORTIE"), 3,
                     QStringLiteral("d"),      true};
    EXPECT_EQ(mv.toMap()["is_synced"], 0);
    EXPECT_EQ(mv.toMap().size(), 6u);
    // The discount is left empty and toMap writes five keys; setting it adds remise_htg as a
    // sixth.
    SaleDetail d{QStringLiteral("x"), QStringLiteral("v"), QStringLiteral("p"), 2, 7.5, {}};
    EXPECT_EQ(d.toMap().size(), 5u);
    d.remiseHtg = 1.5;
    EXPECT_EQ(d.toMap()["remise_htg"], 1.5);
}

TEST(DebtRecords, SupplierTypeDefaultsToCreditAndClientSaleIdIsKeptAsNull) {
    RowMap s = RowMap::parse(R"({"id":"d","fournisseur_id":"f","description":"Sacs","type":null,
        "montant_total":500,"montant_paye":100,"solde_restant":400,"date":"x","is_synced":1})");
    // A null type reads as CREDIT, and that default is also what toMap writes back.
    const SupplierDebt sd = SupplierDebt::fromMap(s);
    EXPECT_EQ(sd.type, QStringLiteral("CREDIT"));
    EXPECT_TRUE(sd.isSynced);
    EXPECT_EQ(sd.toMap()["type"], "CREDIT");

    RowMap c = RowMap::parse(R"({"id":"d","client_id":"c","vente_id":null,"description":"Vente",
        "montant_total":500,"montant_paye":0,"solde_restant":500,"date":"x","is_synced":0})");
    const RowMap back = ClientDebt::fromMap(c).toMap();
    // vente_id is null in the row and must come back as a null key for the two maps to compare
    // equal.
    EXPECT_EQ(back, c);
    const Client client =
        Client::fromMap(RowMap::parse(R"({"id":"c","nom":"Marie","telephone":"509"})"));
    // Comparing dump text also checks the key order.
    EXPECT_EQ(client.toMap().dump(), R"({"id":"c","nom":"Marie","telephone":"509"})");
}

TEST(PaymentRecord, NormalisesMethodReferenceOrderAndFlag) {
    RowMap row = RowMap::parse(R"({"id":"x","vente_id":"v","payment_method":"  MonCash ",
        "montant":600,"payment_reference":"   ","sort_order":null,"is_synced":null})");
    // The method is trimmed and lower-cased, a blank reference reads as absent, a null sort order
    // as 0 and a null flag as false.
    SalePaymentRecord r = SalePaymentRecord::fromMap(row);
    EXPECT_EQ(r.paymentMethod, QStringLiteral("moncash"));
    EXPECT_FALSE(r.paymentReference.has_value());
    EXPECT_EQ(r.sortOrder, 0);
    EXPECT_FALSE(r.isSynced);
    row["payment_method"] = nullptr;
    // 2.9 must read as 2, cut to an integer rather than rounded to 3.
    row["sort_order"] = 2.9;
    row["is_synced"] = 1;
    row["payment_reference"] = " R-9 ";
    r = SalePaymentRecord::fromMap(row);
    // A null method reads as an empty string, not as an absent value.
    EXPECT_EQ(r.paymentMethod, QString());
    EXPECT_EQ(r.sortOrder, 2);
    EXPECT_TRUE(r.isSynced);
    // toSplit carries the method, the amount and the trimmed reference into a payment split.
    const SalePaymentSplit split = r.toSplit();
    EXPECT_EQ(split.method, QString());
    EXPECT_DOUBLE_EQ(split.amount, 600.0);
    EXPECT_EQ(split.paymentReference, QStringLiteral("R-9"));
}

TEST(JoinedViews, ClientNameAndDetailDefaults) {
    RowMap row = saleRow();
    row["client_name"] = "   ";
    // A blank joined client name reads as absent.
    EXPECT_FALSE(SaleWithClient::fromMap(row).clientName.has_value());
    row["client_name"] = "Jean";
    EXPECT_EQ(SaleWithClient::fromMap(row).clientName, QStringLiteral("Jean"));

    // A null product name falls back to "Produit", and the quantity 3.0 reads as the integer 3.
    const SaleDetailView v = SaleDetailView::fromMap(RowMap::parse(
        R"({"product_name":null,"quantity":3.0,"unit_price":50,"remise_htg":5,"purchase_price":null})"));
    EXPECT_EQ(v.productName, QStringLiteral("Produit"));
    EXPECT_EQ(v.quantity, 3);
    // With no purchase price the expected profit is 3 × 50 = 150; the discount of 5 does not lower
    // it in this case.
    EXPECT_DOUBLE_EQ(v.profit(), 150.0);
    const SaleDetailView w = SaleDetailView::fromMap(RowMap::parse(
        R"({"product_name":"Savon","quantity":2,"unit_price":50,"remise_htg":null,"purchase_price":30})"));
    // Here profit is 2 × 50 − 2 × 30 = 40.
    EXPECT_DOUBLE_EQ(w.profit(), 40.0);
    // Quantity is required in the view, so a null quantity throws.
    EXPECT_THROW(SaleDetailView::fromMap(RowMap::parse(R"({"quantity":null,"unit_price":1})")),
                 RecordTypeError);
}

}  // namespace
}  // namespace zivora
