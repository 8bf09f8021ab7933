#pragma once

#include "data/repositories/cash_session_repository.h"
#include "services/receipt_records.h"

#include <QByteArray>
#include <QString>

#include <vector>

class QPainter;
class QPaintDevice;

namespace zivora {

// One row of the closing report ("Rapport de clôture"), the same on the thermal
// ticket, the 80 mm PDF and the screen.
struct ClosingReportRow {
    enum class Style { title, centre, heading, pair, strong, rule, blank };
    Style style = Style::pair;
    QString left;
    QString right;  // pairs only
};

namespace closing_report {

// The report's rows: times and users, counts, totals per method, cash in and out,
// expected, counted, difference and the ten best-selling products. Amounts are
// written as on the sale ticket ("1500 HTG").
std::vector<ClosingReportRow> rows(const CashSessionReport& report);

// The report as ESC/POS bytes for the 32-column printer, with the sale ticket's
// character rules and commands (the shop's header and address above it).
QByteArray escPosBytes(const CashSessionReport& report, const ReceiptPrintSettings& settings);

// The 80 mm page: measured and painted by the same routine. Height in points.
double paintPage(QPainter* painter, QPaintDevice& device, const CashSessionReport& report,
                 const ReceiptPrintSettings& settings);
// A one-page PDF exactly as high as the report.
QByteArray pdfBytes(const CashSessionReport& report, const ReceiptPrintSettings& settings);

// "rapport_cloture_20250307_2230.pdf", from the opening time.
QString pdfFileName(const CashSessionReport& report);

}  // namespace closing_report

}  // namespace zivora
