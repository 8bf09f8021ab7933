#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace zivora {

// One payment line handed to sale recording.
struct SalePaymentSplit {
    QString method;
    double amount = 0;
    std::optional<QString> paymentReference;
};

// Payment method codes, in the order of every method chooser, with their labels.
struct SalePaymentMethods {
    static constexpr const char* cash = "cash";
    static constexpr const char* moncash = "moncash";
    static constexpr const char* natcash = "natcash";
    static constexpr const char* bank = "bank";
    static constexpr const char* other = "other";

    // "cash", "moncash", "natcash", "bank", "other".
    static const QStringList& codes();
    // Code -> French label, in the order of codes().
    static const std::vector<std::pair<QString, QString>>& labels();

    // Nothing unless the sale type is "COMPTANT" (any case) and the method is not blank;
    // a known code comes back trimmed and lower-cased, anything else becomes "other".
    static std::optional<QString> normalize(const std::optional<QString>& method,
                                            const QString& saleType);

    // Label of a code; blank gives "", an unknown code is shown as typed (trimmed).
    static QString labelOf(const std::optional<QString>& code);
};

// Reads an amount typed by the user: trimmed, "," taken as the decimal point; empty
// or unreadable text gives nothing ("12 500" and "1,250.50" do not read).
std::optional<double> parseTypedAmount(const QString& text);

// An amount as payment messages write it: no decimals, nearest gourde.
QString wholeGourdes(double amount);

// Payment rules of a cash sale, shared by the sale screen and sale recording.
namespace payment {

inline constexpr double kSplitTolerance = 0.05;
inline constexpr double kReceivedTolerance = 0.0001;

// A payment line as typed on the sale screen.
struct TypedPaymentLine {
    QString method;
    QString amountText;
    QString referenceText;
};

// The splits of typed lines: those whose amount reads as more than 0, with the
// reference trimmed (none when blank).
std::vector<SalePaymentSplit> buildPaymentSplits(const std::vector<TypedPaymentLine>& lines);

// The running sum shown while typing: every line's amount, unreadable ones counting 0.
double typedLinesSum(const std::vector<TypedPaymentLine>& lines);

// "Somme : S / T HTG", with " — doit égaler le total" when the sum is off.
QString runningSumText(double sum, double total);

// Only lines with an amount greater than 0 are payment lines.
std::vector<SalePaymentSplit> effectiveSplits(const std::vector<SalePaymentSplit>& splits);
double splitSum(const std::vector<SalePaymentSplit>& splits);

bool splitSumMatches(double sum, double total);      // |sum - total| <= 0.05
bool receivedCovers(double received, double total);  // received + 0.0001 >= total

QString twoLinesRequiredMessage();
QString splitSumMessage(double sum, double total);
QString receivedShortScreenMessage(double received, double total);
QString receivedShortRecordingMessage(double received, double total);

// The checks the sale screen makes on a cash sale before submitting; gives the
// screen's message, or nothing when the sale may be sent. `splits` are the payment
// lines as typed (lines without a positive amount are ignored); `cashReceived` is
// the cash-received field already read, used only for the method "cash".
std::optional<QString> screenCheck(double total, bool mixedPayment,
                                   const std::vector<SalePaymentSplit>& splits,
                                   const QString& method,
                                   const std::optional<double>& cashReceived);

// Change due to the customer: only for method "cash" with a received amount, and
// only when it is 0 or more.
std::optional<double> changeDue(const QString& method, const std::optional<double>& cashReceived,
                                double total);

}  // namespace payment

}  // namespace zivora
