// Amounts typed by the cashier: whatever the text, a finite amount or nothing,
// the same with surrounding spaces or a comma for the point, and the payment
// helpers built on it agree with it.
#include "data/models/sale_payment.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QString& text) {
    std::fprintf(stderr, "typed amount: %s for \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zivora;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<double> amount = parseTypedAmount(text);
    if (amount && !std::isfinite(*amount)) fail("a non-finite amount", text);

    const std::optional<double> padded =
        parseTypedAmount(QStringLiteral(" \t") + text + QStringLiteral(" "));
    if (padded != amount) fail("spaces around change the amount", text);
    QString pointed = text;
    pointed.replace(QLatin1Char(','), QLatin1Char('.'));
    if (parseTypedAmount(pointed) != amount) fail("a comma reads unlike a point", text);

    // A payment line keeps exactly the positive amounts; the sum counts what reads.
    const std::vector<payment::TypedPaymentLine> lines{{QStringLiteral("cash"), text, text}};
    const auto splits = payment::buildPaymentSplits(lines);
    if (splits.size() != (amount && *amount > 0 ? 1u : 0u)) fail("split count", text);
    if (!splits.empty() && splits.front().amount != *amount) fail("split amount", text);
    const double sum = payment::typedLinesSum(lines);
    if (sum != amount.value_or(0.0)) fail("typed sum", text);
    if (amount && wholeGourdes(*amount).isEmpty()) fail("whole gourdes", text);
    return 0;
}
