#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QPainter;

namespace zivora {

// One receipt handed to the system print dialog.
struct ReceiptPrintJob {
    QString documentName;   // "ticket_zivora_yyyyMMdd_HHmmss.pdf"
    QByteArray pdf;         // the finished one-page PDF
    QSizeF pageSizePoints;  // 80 mm wide, as tall as the receipt
    // Paints the same page onto whatever device the painter is open on (the printer
    // the user picks), from its top-left corner, at that device's resolution.
    std::function<void(QPainter&)> paint;
};

// The system print dialog. Services cannot show widgets, so the UI layer hands
// the real one (QPrintDialog + QPrinter) to the services it builds, and tests
// hand their own.
class ReceiptPrintDialog {
public:
    virtual ~ReceiptPrintDialog() = default;

    // Completes when the dialog closes, whether the user printed, saved or cancelled.
    virtual QCoro::Task<> show(ReceiptPrintJob job) = 0;
};

}  // namespace zivora
