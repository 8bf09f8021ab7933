/*
 * Keeps the lines of a supplier purchase in progress. Adding appends a line, plus and minus
 * rebuild a line with its quantity changed, and refusal checks the draft before it is recorded.
 * Any index out of range is ignored.
 */
#include "modules/fournisseurs/purchase_draft.h"

#include "modules/stock/shop_format.h"

namespace zivora {

void PurchaseDraft::add(const Product& product, qint64 quantity) {
    // A quantity below 1 is dropped without notice. The same product added twice makes two lines.
    if (quantity < 1) return;
    m_lines.push_back({product, quantity});
}

void PurchaseDraft::plus(int index) {
    if (index < 0 || index >= static_cast<int>(m_lines.size())) return;
    const SupplierPurchaseLine& old = m_lines[static_cast<size_t>(index)];
    m_lines[static_cast<size_t>(index)] = {old.product, old.quantity + 1};
}

void PurchaseDraft::minus(int index) {
    if (index < 0 || index >= static_cast<int>(m_lines.size())) return;
    const SupplierPurchaseLine& old = m_lines[static_cast<size_t>(index)];
    // At quantity 1, minus removes the line instead of reaching 0, so every kept line has a
    // quantity of at least 1.
    if (old.quantity > 1)
        m_lines[static_cast<size_t>(index)] = {old.product, old.quantity - 1};
    else
        remove(index);
}

void PurchaseDraft::remove(int index) {
    if (index < 0 || index >= static_cast<int>(m_lines.size())) return;
    m_lines.erase(m_lines.begin() + index);
}

double PurchaseDraft::total() const {
    double sum = 0;
    // Example: 2 at 150 plus 3 at 40 gives 300 + 120 = 420.
    for (const auto& l : m_lines) sum += l.product.prixAchat * static_cast<double>(l.quantity);
    return sum;
}

QString PurchaseDraft::lineText(const SupplierPurchaseLine& line) {
    return QString::number(line.quantity) + QStringLiteral(" x ") +
           shop::moneyText(line.product.prixAchat) + QStringLiteral(" = ") +
           shop::moneyText(line.product.prixAchat * static_cast<double>(line.quantity));
}

std::optional<QString> PurchaseDraft::refusal(bool mayPurchase, const QString& supplierId) const {
    if (!mayPurchase) return QStringLiteral("Action reservee a un administrateur.");
    if (supplierId.trimmed().isEmpty()) return QStringLiteral("Selectionnez un fournisseur.");
    if (m_lines.empty()) return QStringLiteral("Ajoutez au moins un produit.");
    // Written as !(total() > 0), so a NaN total is refused along with zero or negative totals.
    if (!(total() > 0)) return QStringLiteral("Le montant total doit etre positif.");
    return std::nullopt;
}

}  // namespace zivora
