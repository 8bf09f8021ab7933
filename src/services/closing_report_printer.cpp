/*
 * Prints a closing report, or saves it as a PDF, using the receipt texts currently in the
 * preferences. print sends ESC/POS bytes to the network thermal printer when one is configured.
 * Otherwise it builds a job for the receipt print dialog: the ready PDF, a page size measured by a
 * painter-less pass of paintPage, and a paint callback that draws on whatever device the dialog
 * provides. savePdf writes the same PDF into the documents folder.
 */
#include "services/closing_report_printer.h"

#include "core/app_paths.h"
#include "core/errors.h"
#include "data/preferences/preferences.h"
#include "services/closing_report.h"
#include "services/desktop_receipt_layout.h"
#include "services/receipt_print_dialog.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <cmath>
#include <memory>

namespace zivora {

namespace {

// The receipt's texts as saved now: the report carries the shop's header as the ticket does.
ReceiptPrintSettings receiptSettings(PreferenceStore& store) {
    // The logo path is passed along, but the logo image is never printed on the report.
    return ReceiptPrintSettings{
        .logoPath = prefs::receiptLogoPath(store),
        .printLogoImage = false,
        .autoCut = prefs::receiptAutoCut(store),
        .headerText = prefs::receiptHeaderText(store),
        .phoneText = prefs::receiptPhoneText(store),
        .addressText = prefs::receiptAddressText(store),
        .footerText = prefs::receiptFooterText(store),
    };
}

}  // namespace

ClosingReportPrinter::ClosingReportPrinter(ReceiptPrintDialog& dialog, PreferenceStore& preferences,
                                           NetworkPrintLimits limits)
    : m_dialog(dialog), m_preferences(preferences), m_limits(limits) {}

QCoro::Task<> ClosingReportPrinter::print(CashSessionReport report) const {
    const ReceiptPrintSettings settings = receiptSettings(m_preferences);
    const NetworkThermalPrintService network(m_preferences, m_limits);
    // With a configured printer, the report goes out as raw bytes and the dialog never opens. A
    // missing host is passed as an empty string.
    if (co_await network.hasConfiguredPrinter()) {
        const std::optional<QString> host = co_await network.getHost();
        const int port = co_await network.getPort();
        co_await network.sendRawBytes(closing_report::escPosBytes(report, settings),
                                      host.value_or(QString()), port);
        co_return;
    }
    // The paint callback owns a share of the report, so the report stays valid for as long as the
    // dialog keeps the job.
    auto shared = std::make_shared<const CashSessionReport>(std::move(report));
    QBuffer scratch;
    scratch.open(QIODevice::WriteOnly);
    // A scratch 1200 dpi PDF writer serves only as a device for measuring; nothing is painted on
    // it.
    QPdfWriter measure(&scratch);
    measure.setResolution(1200);
    ReceiptPrintJob job;
    job.documentName = closing_report::pdfFileName(*shared);
    job.pdf = closing_report::pdfBytes(*shared, settings);
    // The width is the desktop receipt layout's page width, and the height is the measured report
    // rounded up, as in pdfBytes.
    job.pageSizePoints =
        QSizeF(DesktopReceiptLayout::pageWidthPoints,
               std::ceil(closing_report::paintPage(nullptr, measure, *shared, settings)));
    job.paint = [shared, settings](QPainter& painter) {
        closing_report::paintPage(&painter, *painter.device(), *shared, settings);
    };
    co_await m_dialog.show(std::move(job));
}

QString ClosingReportPrinter::savePdf(const CashSessionReport& report) const {
    const ReceiptPrintSettings settings = receiptSettings(m_preferences);
    const QDir folder(AppPaths::documentsDir());
    QDir().mkpath(folder.absolutePath());
    const QString path = folder.filePath(closing_report::pdfFileName(report));
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier file of
    // the same name as it was. A later report from the same opening minute overwrites it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(closing_report::pdfBytes(report, settings)) < 0 || !file.commit())
        throw AppException(QStringLiteral("Impossible d’enregistrer le rapport PDF (") +
                           QDir::toNativeSeparators(path) + QStringLiteral(")."));
    return path;
}

}  // namespace zivora
