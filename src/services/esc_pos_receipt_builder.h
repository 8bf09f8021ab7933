#pragma once

#include "services/receipt_records.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace zivora {

// Turns one sale receipt into ESC/POS bytes for a 32-column thermal printer.
// Stateless: every call starts a fresh encoder, so two receipts never share
// alignment or emphasis state.
class EscPosReceiptBuilder {
public:
    static constexpr int columns = 32;

    // Never talks to a printer. The logo, when asked for, is prepared on a
    // worker thread; any logo problem leaves the receipt without it.
    QCoro::Task<QByteArray> buildBytes(EscPosReceiptData data, ReceiptPrintSettings settings) const;

    // Helpers of the layout, public so the rules can be checked one by one.
    static QString _sanitize(const QString& text);
    static QString _padLeftRight(const QString& left, const QString& right);
    static QString _formatHtg(double amount);
    static std::optional<QDateTime> _parseSaleDate(const std::optional<QString>& raw);
    static QString _formatSaleDate(const std::optional<QDateTime>& at);

    // Encodes a prepared (grey PNG) logo as 24-dot bands of ESC * 33, with the
    // centring and line-spacing commands around them. Empty when it does not decode.
    static QByteArray _encodeLogoBands(const QByteArray& png);
};

// Runs on a background worker: raw logo file bytes -> grey PNG at most 280 dots
// wide (a multiple of 8) and about 84 high. Empty when the bytes do not decode.
QByteArray _prepareReceiptLogoRaster(const QByteArray& fileBytes);

}  // namespace zivora
