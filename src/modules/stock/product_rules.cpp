/*
 * Turns the product screens' raw field texts into display strings and checked values: searches
 * match lower-cased names, absent amounts and units show "-", and stock messages are built in
 * French. ProductRules::readEdit and AddProductForm::input both parse through shop::readDecimal
 * and ProductRules::optionalPrice. AddProductForm::errors checks the same texts first, so input()
 * should only be read after isValid() is true. In the edit path a bad optional price is silently
 * dropped, while the add form flags it under its field.
 */
#include "modules/stock/product_rules.h"

#include "data/models/barcode.h"
#include "modules/stock/shop_format.h"

namespace zivora {

// Only the blank test trims; a non-blank search is matched as typed, spaces included, against the
// lower-cased name.
bool ProductRules::matchesSearch(const QString& name, const QString& search) {
    if (search.trimmed().isEmpty()) return true;
    return name.toLower().contains(search.toLower());
}

QString ProductRules::optionalMoney(const std::optional<double>& value) {
    return value ? shop::moneyText(*value) : QStringLiteral("-");
}

QString ProductRules::unitText(const std::optional<QString>& unit) {
    return unit && !unit->trimmed().isEmpty() ? *unit : QStringLiteral("-");
}

// An entry never carries the reason, even when one is given; the reason is trimmed, so an
// all-space reason adds nothing to an exit either.
QString ProductRules::stockMessage(bool isEntry, qint64 quantity, const QString& reason) {
    QString text =
        (isEntry ? QStringLiteral("Stock augmente de ") : QStringLiteral("Stock diminue de ")) +
        QString::number(quantity) + QStringLiteral(".");
    // The reason follows the sentence's own dot.
    const QString r = reason.trimmed();
    if (!isEntry && !r.isEmpty()) text += QStringLiteral(" (") + r + QStringLiteral(")");
    return text;
}

// Both readDecimal's empty result, for blank or unreadable text, and any negative value give
// nullopt; zero stays a real price.
std::optional<double> ProductRules::optionalPrice(const QString& text) {
    const auto v = shop::readDecimal(text);
    if (!v || *v < 0) return std::nullopt;
    return v;
}

// The name is kept exactly as typed, the barcode is trimmed, and a blank unit is left absent
// rather than stored empty.
ProductRules::EditValues ProductRules::readEdit(const QString& name, const QString& prixAchat,
                                                const QString& prixVente, const QString& unite,
                                                const QString& prixPar3, const QString& prixPar12,
                                                const QString& codeBarre) {
    EditValues v;
    v.name = name;
    // Unreadable prices become -1, which the update refuses with its own message.
    v.prixAchat = shop::readDecimal(prixAchat).value_or(-1);
    v.prixVente = shop::readDecimal(prixVente).value_or(-1);
    const QString u = unite.trimmed();
    if (!u.isEmpty()) v.unite = u;
    v.prixPar3 = optionalPrice(prixPar3);
    v.prixPar12 = optionalPrice(prixPar12);
    v.codeBarre = codeBarre.trimmed();
    return v;
}

// Each field gets at most one message, and the unit is never checked. Quantity must read as a
// whole number of at least 1, so "0" gives "Entier > 0". Optional prices are checked only when not
// blank. The barcode is checked only when normalized yields a value, and a nullopt from
// problemWith leaves its message empty.
std::array<QString, AddProductForm::kCount> AddProductForm::errors() const {
    std::array<QString, kCount> e;
    const QString invalid = QStringLiteral("Nombre invalide");
    if (name.trimmed().isEmpty()) e[fName] = QStringLiteral("Obligatoire");
    const auto price = [&](const QString& t) {
        const auto v = shop::readDecimal(t);
        return v && *v >= 0;
    };
    if (!price(prixAchat)) e[fPrixAchat] = invalid;
    if (!price(prixVente)) e[fPrixVente] = invalid;
    const auto q = shop::readWhole(quantity);
    if (!q || *q < 1) e[fQuantity] = QStringLiteral("Entier > 0");
    if (!prixPar3.trimmed().isEmpty() && !price(prixPar3)) e[fPrixPar3] = invalid;
    if (!prixPar12.trimmed().isEmpty() && !price(prixPar12)) e[fPrixPar12] = invalid;
    if (const auto code = barcode::normalized(codeBarre))
        e[fCodeBarre] = barcode::problemWith(*code).value_or(QString());
    return e;
}

// Recomputes errors() on every call; the form is valid only when all kCount messages are empty.
bool AddProductForm::isValid() const {
    for (const QString& e : errors())
        if (!e.isEmpty()) return false;
    return true;
}

// The fallbacks 0, 0 and 1 only come into play for texts that errors() refuses; on a valid form
// each value is read from its own text.
AddProductForm::Input AddProductForm::input() const {
    Input in;
    in.name = name;
    in.prixAchat = shop::readDecimal(prixAchat).value_or(0);
    in.prixVente = shop::readDecimal(prixVente).value_or(0);
    in.quantity = shop::readWhole(quantity).value_or(1);
    const QString u = unite.trimmed();
    if (!u.isEmpty()) in.unite = u;
    in.prixPar3 = ProductRules::optionalPrice(prixPar3);
    in.prixPar12 = ProductRules::optionalPrice(prixPar12);
    in.codeBarre = barcode::normalized(codeBarre);
    return in;
}

}  // namespace zivora
