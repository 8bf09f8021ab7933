#pragma once

#include "services/receipt_records.h"

#include <QDateTime>
#include <QImage>
#include <QString>

class QPainter;
class QPaintDevice;

namespace zivora {

// The 80 mm receipt page: one layout routine that either measures or paints, so
// the PDF page height and what is printed can never disagree. Works on any paint
// device (PDF writer, printer, image) at that device's resolution; sizes are
// given in points.
class DesktopReceiptLayout {
public:
    static constexpr double pageWidthPoints = 80.0 / 25.4 * 72.0;  // 226.77

    DesktopReceiptLayout(EscPosReceiptData receipt, ReceiptPrintSettings settings, QDateTime at);

    // Page height in points for this device's font metrics.
    double heightPoints(QPaintDevice& device) const;

    // Paints the page from the device's top-left corner; gives its height in points.
    double paint(QPainter& painter) const;

    // "HTG 1,501": symbol first, grouped, no decimals.
    static QString formatCurrency(double amount);

private:
    double layOut(QPainter* painter, QPaintDevice& device) const;

    EscPosReceiptData m_receipt;
    ReceiptPrintSettings m_settings;
    QDateTime m_at;
    QImage m_logo;  // null when there is none to print
};

}  // namespace zivora
