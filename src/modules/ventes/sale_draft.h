#pragma once

#include "data/models/models.h"
#include "data/models/sale_payment.h"
#include "data/models/sale_pricing.h"
#include "data/repositories/sales_repository.h"
#include "services/receipt_records.h"

#include <QHash>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace zivora {

// One line of the cart; the same product may sit on several lines.
struct DraftSaleItem {
    Product product;
    qint64 quantity = 1;
    std::optional<double> remiseHtg;  // absent, or greater than 0
};

// One payment line of a mixed payment, as typed.
struct DraftPaymentLine {
    QString method = QString::fromLatin1(SalePaymentMethods::cash);
    QString amountText;
    QString referenceText;
};

// What "Valider vente" sends once every check has passed.
struct SaleSubmission {
    bool credit = false;
    std::vector<SaleInputItem> items;
    std::optional<double> cashReceived;
    std::optional<QString> paymentMethod;
    std::optional<QString> paymentReference;
    std::optional<std::vector<SalePaymentSplit>> paymentSplits;
    std::optional<QString> clientId;
    double total = 0;
    // Everything but the client's name, which is read fresh after recording.
    EscPosReceiptData receipt;
};

// The sale being built at the till, without widgets: the catalogue as last read,
// the cart with its stock checks, the sale type and the payment fields. Every
// refusal comes back as the message the screen shows; nothing is changed then.
class SaleDraft {
public:
    static constexpr const char* kCash = "COMPTANT";
    static constexpr const char* kCredit = "CREDIT";

    // The catalogue. A new read keeps the cart's lines and gives them the fresh
    // product (stock, prices), so the checks never run on stock that has gone.
    void setProducts(std::vector<Product> products);
    const std::vector<Product>& products() const { return m_products; }
    const Product* product(const QString& id) const;

    // Cart.
    const std::vector<DraftSaleItem>& items() const { return m_items; }
    qint64 quantityInCart(const QString& productId) const;
    qint64 articleCount() const;
    std::optional<QString> addProductUnit(const QString& productId);
    // The quantity dialog: always a new line. Unreadable quantity counts 0 (nothing
    // happens); the discount is kept only when it reads as more than 0.
    std::optional<QString> addLine(const QString& productId, const QString& quantityText,
                                   const QString& discountText);
    std::optional<QString> increment(int line);
    void decrement(int line);
    void removeLine(int line);
    void clearCart() { m_items.clear(); }
    SalePricingResult pricing() const;
    double total() const { return pricing().total; }

    static qint64 readQuantity(const QString& text);
    static std::optional<double> readDiscount(const QString& text);

    // Sale type and payment.
    const QString& saleType() const { return m_saleType; }
    bool isCredit() const { return m_saleType == QLatin1String(kCredit); }
    void setSaleType(const QString& type);  // "COMPTANT" clears the client; "CREDIT" resets payment
    const QString& method() const { return m_method; }
    void setMethod(const QString& code);  // another method than cash empties the cash received
    bool mixedPayment() const { return m_mixed; }
    void setMixedPayment(bool on);  // on with no lines: "cash" then "moncash"
    std::vector<DraftPaymentLine>& paymentLines() { return m_lines; }
    const std::vector<DraftPaymentLine>& paymentLines() const { return m_lines; }
    void addPaymentLine();
    bool canRemovePaymentLine() const { return m_lines.size() > 2; }
    void removePaymentLine(int index);
    QString cashReceivedText;
    QString referenceText;
    std::optional<QString> clientId;
    // Reference and cash emptied, method back to cash, mixed payment off.
    void resetPayment();

    // Under the cash field: "À rendre : …" (ok) or "Montant insuffisant (…)." (not
    // ok); nothing while the field does not read as an amount.
    struct ChangeLine {
        QString text;
        bool ok = false;
    };
    std::optional<ChangeLine> changeLine() const;
    // "Somme : … / … HTG", and whether it matches the total.
    ChangeLine runningSum() const;

    // The checks of "Valider vente", then what to record.
    std::variant<QString, SaleSubmission> prepareSubmission() const;

    // After a recorded sale: the cart and the payment fields are emptied; the sale
    // type and the client stay.
    void afterSale();

private:
    std::vector<Product> m_products;
    QHash<QString, int> m_index;
    std::vector<DraftSaleItem> m_items;
    QString m_saleType = QString::fromLatin1(kCash);
    QString m_method = QString::fromLatin1(SalePaymentMethods::cash);
    bool m_mixed = false;
    std::vector<DraftPaymentLine> m_lines;
};

}  // namespace zivora
