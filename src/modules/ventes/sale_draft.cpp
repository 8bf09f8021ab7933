/*
 * Keeps the sale being built at the till as plain data: the catalogue with an id-to-position hash,
 * the cart lines holding product copies, and the sale type and payment fields. Every cart change
 * checks the summed quantity of a product across all its lines against that product's stock, and
 * prices always come from computeSalePricing over the current lines. prepareSubmission runs its
 * checks in a fixed order (empty cart, credit client, then payment screening) and returns either
 * the refusal text or a SaleSubmission with its receipt data. afterSale empties cart and payment
 * once the sale is recorded.
 */
#include "modules/ventes/sale_draft.h"

#include <algorithm>

namespace zivora {

namespace {
// Shared refusal text for the stock checks; the number shown is the product's whole stock, not
// what is left after the cart.
QString insufficientStock(qint64 stock) {
    return QStringLiteral("Stock insuffisant (%1).").arg(stock);
}
}  // namespace

void SaleDraft::setProducts(std::vector<Product> products) {
    m_products = std::move(products);
    // The index is rebuilt from scratch so each position matches m_products; with duplicate ids,
    // insert leaves the last position in the hash.
    m_index.clear();
    m_index.reserve(static_cast<qsizetype>(m_products.size()));
    for (int i = 0; i < static_cast<int>(m_products.size()); ++i)
        m_index.insert(m_products[i].id, i);
    // A product no longer listed keeps its last copy: recording will refuse it.
    for (DraftSaleItem& item : m_items)
        if (const Product* fresh = product(item.product.id)) item.product = *fresh;
}

// Points into m_products, so the pointer is good only until the next setProducts replaces the
// vector; an unknown id gives nullptr.
const Product* SaleDraft::product(const QString& id) const {
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : &m_products[static_cast<size_t>(*it)];
}

// Sums every line of the product, because addLine can put one product on several lines: lines of 2
// and 3 give 5.
qint64 SaleDraft::quantityInCart(const QString& productId) const {
    qint64 sum = 0;
    for (const DraftSaleItem& item : m_items)
        if (item.product.id == productId) sum += item.quantity;
    return sum;
}

qint64 SaleDraft::articleCount() const {
    qint64 sum = 0;
    for (const DraftSaleItem& item : m_items) sum += item.quantity;
    return sum;
}

// An unknown id adds nothing and returns no message. With stock 5 and 5 already in the cart, 5 < 6
// refuses; otherwise the first line for the product grows, or a new line starts with no discount.
std::optional<QString> SaleDraft::addProductUnit(const QString& productId) {
    const Product* p = product(productId);
    if (!p) return std::nullopt;
    if (p->quantiteStock < quantityInCart(productId) + 1)
        return insufficientStock(p->quantiteStock);
    for (DraftSaleItem& item : m_items) {
        if (item.product.id == productId) {
            ++item.quantity;
            return std::nullopt;
        }
    }
    m_items.push_back({*p, 1, std::nullopt});
    return std::nullopt;
}

// Text that is not a whole number reads as 0, which addLine treats as nothing to add; a negative
// number passes through here and is dropped there too.
qint64 SaleDraft::readQuantity(const QString& text) {
    bool ok = false;
    const qint64 q = text.trimmed().toLongLong(&ok);
    return ok ? q : 0;
}

std::optional<double> SaleDraft::readDiscount(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    // !(d > 0) also rejects NaN, which fails every comparison.
    if (!ok || !(d > 0)) return std::nullopt;
    return d;
}

std::optional<QString> SaleDraft::addLine(const QString& productId, const QString& quantityText,
                                          const QString& discountText) {
    const Product* p = product(productId);
    const qint64 quantity = readQuantity(quantityText);
    if (!p || quantity <= 0) return std::nullopt;
    // Counts what the cart already holds: stock 10, cart 7 and quantity 4 give 11 > 10, so the
    // line is refused.
    if (quantityInCart(productId) + quantity > p->quantiteStock)
        return insufficientStock(p->quantiteStock);
    m_items.push_back({*p, quantity, readDiscount(discountText)});
    return std::nullopt;
}

std::optional<QString> SaleDraft::increment(int line) {
    // An out-of-range line does nothing and returns no message.
    if (line < 0 || line >= static_cast<int>(m_items.size())) return std::nullopt;
    DraftSaleItem& item = m_items[static_cast<size_t>(line)];
    const Product* p = product(item.product.id);
    // Stock comes from the catalogue while the product is listed there, and from the line's own
    // copy otherwise.
    const qint64 stock = p ? p->quantiteStock : item.product.quantiteStock;
    // The sum covers every line of the product, so even a small line cannot grow once the
    // product's total has reached its stock.
    if (quantityInCart(item.product.id) >= stock)
        return QStringLiteral("Stock max atteint pour ") + item.product.nom + QStringLiteral(".");
    ++item.quantity;
    return std::nullopt;
}

void SaleDraft::decrement(int line) {
    if (line < 0 || line >= static_cast<int>(m_items.size())) return;
    DraftSaleItem& item = m_items[static_cast<size_t>(line)];
    // At quantity 1 the line is removed rather than left at 0.
    if (item.quantity > 1)
        --item.quantity;
    else
        removeLine(line);
}

void SaleDraft::removeLine(int line) {
    if (line < 0 || line >= static_cast<int>(m_items.size())) return;
    m_items.erase(m_items.begin() + line);
}

SalePricingResult SaleDraft::pricing() const {
    // One pricing input per cart line, in cart order; all the arithmetic is left to
    // computeSalePricing.
    std::vector<SaleLineInput> lines;
    lines.reserve(m_items.size());
    for (const DraftSaleItem& item : m_items)
        lines.push_back({item.product, item.quantity, item.remiseHtg});
    return computeSalePricing(lines);
}

void SaleDraft::setSaleType(const QString& type) {
    // Any value other than the credit code becomes cash. Going to credit resets the payment
    // fields, and going to cash drops the client.
    m_saleType =
        type == QLatin1String(kCredit) ? QString::fromLatin1(kCredit) : QString::fromLatin1(kCash);
    if (isCredit())
        resetPayment();
    else
        clientId.reset();
}

void SaleDraft::setMethod(const QString& code) {
    m_method = code;
    // The received amount only means something for cash, so it is emptied for any other method.
    if (code != QLatin1String(SalePaymentMethods::cash)) cashReceivedText.clear();
}

void SaleDraft::setMixedPayment(bool on) {
    m_mixed = on;
    // Turning it on with no lines seeds two lines, a default cash one and moncash, which is the
    // fewest that canRemovePaymentLine allows. Lines already there are kept. Turning it off
    // discards them.
    if (on && m_lines.empty()) {
        m_lines.push_back({});
        m_lines.push_back({QString::fromLatin1(SalePaymentMethods::moncash), {}, {}});
    } else if (!on) {
        m_lines.clear();
    }
}

void SaleDraft::addPaymentLine() {
    m_lines.push_back({});
}

void SaleDraft::removePaymentLine(int index) {
    // Refused while two or fewer lines remain, so a mixed payment keeps at least two.
    if (!canRemovePaymentLine() || index < 0 || index >= static_cast<int>(m_lines.size())) return;
    m_lines.erase(m_lines.begin() + index);
}

void SaleDraft::resetPayment() {
    // The client and the sale type are left as they are.
    referenceText.clear();
    cashReceivedText.clear();
    m_method = QString::fromLatin1(SalePaymentMethods::cash);
    m_mixed = false;
    m_lines.clear();
}

std::optional<SaleDraft::ChangeLine> SaleDraft::changeLine() const {
    const auto received = parseTypedAmount(cashReceivedText);
    // Nothing is shown until the field parses. For example, 1000 received on a total of 850 shows
    // 150 to give back; the max keeps it from going below 0.
    if (!received) return std::nullopt;
    const double total = this->total();
    if (payment::receivedCovers(*received, total))
        return ChangeLine{QStringLiteral("À rendre : ") +
                              wholeGourdes(std::max(0.0, *received - total)) +
                              QStringLiteral(" HTG"),
                          true};
    return ChangeLine{QStringLiteral("Montant insuffisant (total ") + wholeGourdes(total) +
                          QStringLiteral(" HTG)."),
                      false};
}

namespace {
// Copies the typed fields into the payment module's line type; no amount is parsed here.
std::vector<payment::TypedPaymentLine> typed(const std::vector<DraftPaymentLine>& lines) {
    std::vector<payment::TypedPaymentLine> out;
    out.reserve(lines.size());
    for (const DraftPaymentLine& l : lines)
        out.push_back({l.method, l.amountText, l.referenceText});
    return out;
}
}  // namespace

SaleDraft::ChangeLine SaleDraft::runningSum() const {
    const double sum = payment::typedLinesSum(typed(m_lines));
    const double total = this->total();
    return {payment::runningSumText(sum, total), payment::splitSumMatches(sum, total)};
}

std::variant<QString, SaleSubmission> SaleDraft::prepareSubmission() const {
    // Cart and client come first, so these messages win over any payment refusal.
    if (m_items.empty()) return QStringLiteral("Ajoutez au moins un produit.");
    if (isCredit() && (!clientId || clientId->trimmed().isEmpty()))
        return QStringLiteral("Selectionnez un client pour la vente a credit.");

    const SalePricingResult priced = pricing();
    SaleSubmission s;
    s.credit = isCredit();
    s.total = priced.total;
    for (const DraftSaleItem& item : m_items)
        s.items.push_back({item.product.id, item.quantity, item.remiseHtg});

    EscPosReceiptData& r = s.receipt;
    for (const PricedSaleLine& line : priced.lines)
        r.lines.append({line.product.nom, static_cast<int>(line.quantity), line.lineTotal});
    r.total = priced.total;
    r.saleLabel = s.credit ? QStringLiteral("Credit") : QStringLiteral("Comptant");

    // A credit sale carries only the client, with no payment fields.
    if (s.credit) {
        s.clientId = clientId;
        return s;
    }
    if (m_mixed) {
        const auto splits = payment::buildPaymentSplits(typed(m_lines));
        // screenCheck sees the whole split list. When it passes, the first split's method and
        // reference stand as the sale's main ones.
        if (auto refusal = payment::screenCheck(priced.total, true, splits, m_method, std::nullopt))
            return *refusal;
        s.paymentMethod = splits.front().method;
        s.paymentReference = splits.front().paymentReference;
        s.paymentSplits = splits;
        r.paymentMethod = splits.front().method;
        r.payments = QList<SalePaymentSplit>(splits.begin(), splits.end());
        return s;
    }
    const bool cash = m_method == QLatin1String(SalePaymentMethods::cash);
    // Received is parsed only for cash, so leftover cash text never counts for another method.
    const auto received = cash ? parseTypedAmount(cashReceivedText) : std::nullopt;
    if (auto refusal = payment::screenCheck(priced.total, false, {}, m_method, received))
        return *refusal;
    s.cashReceived = received;
    s.paymentMethod = m_method;
    s.paymentReference = referenceText;
    r.paymentMethod = m_method;
    // A reference made only of spaces is left off the receipt, while the submission keeps the text
    // as typed.
    if (const QString ref = referenceText.trimmed(); !ref.isEmpty()) r.paymentReference = ref;
    r.amountReceived = received;
    r.changeDue = payment::changeDue(m_method, received, priced.total);
    return s;
}

void SaleDraft::afterSale() {
    m_items.clear();
    resetPayment();
}

}  // namespace zivora
