/*
 * Turns a sale receipt into a one-page PDF whose height fits its content and passes it to the
 * print dialog. printSaleReceipt reads the receipt settings, settles the date, builds one
 * DesktopReceiptLayout and renders it with renderPdf, which measures on the PDF writer before
 * painting on it. The print job carries both the PDF bytes and a closure that shares the same
 * layout, so the dialog can also paint the page directly on a printer.
 */
#include "services/desktop_receipt_print_service.h"

#include "core/clock.h"
#include "core/errors.h"
#include "services/desktop_receipt_layout.h"
#include "services/esc_pos_receipt_builder.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <memory>

namespace zivora {

namespace {

// The PDF writer's dots per inch; the layout measures and paints at this resolution.
constexpr int pdfResolution = 1200;

QPageSize receiptPage(double heightPoints) {
    // In millimetres: a size in points is rounded to whole points (227 for 226.77).
    return QPageSize(QSizeF(80.0, heightPoints * 25.4 / 72.0), QPageSize::Millimeter,
                     QStringLiteral("Ticket 80 mm"), QPageSize::ExactMatch);
}

struct RenderedPdf {
    QByteArray bytes;
    double heightPoints = 0;
};

// Measures on the writer itself, sizes the page to the content, then paints.
RenderedPdf renderPdf(const DesktopReceiptLayout& layout) {
    RenderedPdf out;
    QBuffer buffer(&out.bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(pdfResolution);
        writer.setCreator(QStringLiteral("ZivoraPoS"));
        writer.setTitle(QStringLiteral("Ticket"));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        // The height is rounded up to a whole point so the page is never shorter than its content:
        // 301.2 gives 302.
        out.heightPoints = std::ceil(layout.heightPoints(writer));
        // A rejected page size throws before anything is painted.
        if (!writer.setPageSize(receiptPage(out.heightPoints))) {
            throw AppException(QStringLiteral("Impossible de préparer la page du ticket PDF."));
        }
        QPainter painter;
        if (!painter.begin(&writer)) {
            throw AppException(QStringLiteral("Impossible de créer le ticket PDF."));
        }
        layout.paint(painter);
        painter.end();
    }
    buffer.close();
    return out;
}

}  // namespace

DesktopReceiptPrintService::DesktopReceiptPrintService(ReceiptPrintDialog& dialog,
                                                       PreferenceStore& preferences)
    : m_dialog(dialog), m_settings(preferences) {}

std::optional<QDateTime> DesktopReceiptPrintService::_parseSaleDate(
    const std::optional<QString>& raw) {
    return EscPosReceiptBuilder::_parseSaleDate(raw);
}

QString DesktopReceiptPrintService::documentName(const QDateTime& at) {
    return QStringLiteral("ticket_zivora_") + at.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral(".pdf");
}

QCoro::Task<QByteArray> DesktopReceiptPrintService::_buildPdf(EscPosReceiptData receipt,
                                                              ReceiptPrintSettings settings,
                                                              QDateTime at) const {
    const DesktopReceiptLayout layout(std::move(receipt), std::move(settings), std::move(at));
    // Nothing is awaited; the bytes come from the same renderPdf that printing uses.
    co_return renderPdf(layout).bytes;
}

QCoro::Task<> DesktopReceiptPrintService::printSaleReceipt(EscPosReceiptData receipt) const {
    const ReceiptPrintSettings settings = co_await m_settings.getReceiptSettings();
    // A missing or unparseable sale date makes the ticket show the current local time.
    const QDateTime at = _parseSaleDate(receipt.saleDateRaw).value_or(nowLocal());
    // Shared so that the paint closure, which copies the pointer, keeps the layout alive for as
    // long as the job's paint function exists.
    auto layout = std::make_shared<const DesktopReceiptLayout>(std::move(receipt), settings, at);
    RenderedPdf rendered = renderPdf(*layout);

    // Built before the co_await: GCC 12 mishandles aggregate temporaries inside it.
    ReceiptPrintJob job;
    job.documentName = documentName(at);
    job.pdf = std::move(rendered.bytes);
    // The width is always the 80 mm page width; the height is the one measured on the writer.
    job.pageSizePoints = QSizeF(DesktopReceiptLayout::pageWidthPoints, rendered.heightPoints);
    job.paint = [layout](QPainter& painter) { layout->paint(painter); };
    co_await m_dialog.show(std::move(job));
}

}  // namespace zivora
