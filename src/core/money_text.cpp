#include "core/money_text.h"

#include <QLocale>

#include <cmath>

namespace zivora {

QString htgText(double amount, int decimals) {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(std::abs(amount) * scale) / scale;
    const QString digits = locale.toString(rounded, 'f', decimals);
    // A minus sign in front of a rounded zero would read as a debt of nothing.
    const bool negative = amount < 0 && rounded > 0;
    return (negative ? QStringLiteral("-HTG ") : QStringLiteral("HTG ")) + digits;
}

}  // namespace zivora
