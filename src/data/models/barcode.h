#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace zivora::barcode {

// The longest code a product may carry.
inline constexpr int kMaxLength = 64;

// The code as kept: spaces around it removed; nothing when that leaves it empty.
std::optional<QString> normalized(const QString& typed);

// For an EAN-13, EAN-8 or UPC-A code (13, 8 or 12 digits): the check digit its other
// digits call for. Nothing for any other code (Code 128, a shop's own), taken as typed.
std::optional<int> expectedCheckDigit(QStringView code);

// Why the (normalized) code cannot be a product's: "Code-barres invalide : chiffre de
// contrôle attendu 7.", too long, or control characters. Nothing when it can.
std::optional<QString> problemWith(QStringView code);

// "Le code-barres … est déjà celui du produit « … »."
QString takenMessage(const QString& code, const QString& productName);

}  // namespace zivora::barcode
