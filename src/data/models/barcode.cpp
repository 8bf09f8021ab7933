/*
 * Checks typed barcodes: trims them, then tests the length limit, control characters and, for
 * all-digit codes of 8, 12 or 13 characters, the GS1 check digit, returning French messages for
 * the screens.
 */
#include "data/models/barcode.h"

#include <algorithm>

namespace zivora::barcode {

std::optional<QString> normalized(const QString& typed) {
    QString code = typed.trimmed();
    if (code.isEmpty()) return std::nullopt;
    return code;
}

std::optional<int> expectedCheckDigit(QStringView code) {
    const auto size = code.size();
    if (size != 8 && size != 12 && size != 13) return std::nullopt;
    if (!std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    // GS1: from the digit left of the check digit leftwards, weights 3, 1, 3, …
    int sum = 0;
    int weight = 3;
    for (auto i = size - 2; i >= 0; --i) {
        sum += (code[i].unicode() - u'0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    // Example for 4006381333931: the weighted sum of the first twelve digits is 89, so (10 - 9) %
    // 10 = 1, the last digit; the outer modulo turns 10 into 0 when the sum ends in 0.
    return (10 - sum % 10) % 10;
}

std::optional<QString> problemWith(QStringView code) {
    if (code.size() > kMaxLength)
        return QStringLiteral("Code-barres trop long : %1 caractères au plus.").arg(kMaxLength);
    // Other_Control covers the C0 and C1 control characters, tab and newline included.
    if (std::any_of(code.begin(), code.end(),
                    [](QChar c) { return c.category() == QChar::Other_Control; }))
        return QStringLiteral("Code-barres invalide : caractères de contrôle interdits.");
    // Codes of other lengths, or with a non-digit, get no check-digit test.
    if (const auto expected = expectedCheckDigit(code)) {
        if (code.back().unicode() - u'0' != *expected)
            return QStringLiteral("Code-barres invalide : chiffre de contrôle attendu %1.")
                .arg(*expected);
    }
    return std::nullopt;
}

QString takenMessage(const QString& code, const QString& productName) {
    // The multi-argument arg fills both markers in one pass, so a % sign inside the code is not
    // substituted again.
    return QStringLiteral("Le code-barres %1 est déjà celui du produit « %2 ».")
        .arg(code, productName);
}

}  // namespace zivora::barcode
