/*
 * Checks DesktopReceiptPrintService by printing through a fake print dialog that records each
 * job's PDF, page size, document name and paint callback. The saved PDF is then inspected with the
 * poppler command-line tools. The fixture stores header, phone and footer texts in the preferences
 * before each test, and printToFile writes the newest job's PDF into the environment's directory.
 * Tests cover the visible text, embedded fonts, an 80 mm page whose height follows the content,
 * split payments, word wrapping, the document name, the logo, painting onto a raster device,
 * building without a dialog, and currency formatting.
 */
#include "services/desktop_receipt_print_service.h"

#include "core/errors.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"
#include "fake_print_dialog.h"
#include "services/desktop_receipt_layout.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zivora {
namespace {

// Runs a poppler tool on a PDF and gives its standard output.
QString poppler(const QString& tool, const QString& pdfPath, QStringList args = {}) {
    QProcess process;
    // The PDF path goes after any given arguments. pdftotext also gets a dash so it writes to
    // standard output instead of a file. A failing tool shows up as an expectation failure, and
    // whatever output exists is still returned.
    args << pdfPath;
    if (tool == QLatin1String("pdftotext")) args << QStringLiteral("-");
    process.start(tool, args);
    EXPECT_TRUE(process.waitForFinished(30000)) << tool.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QSizeF pageSize(const QString& pdfPath) {
    const QString info = poppler(QStringLiteral("pdfinfo"), pdfPath);
    // Parses pdfinfo's page size line. On no match the expectation fails and both captures are
    // empty, so the size comes back as 0 x 0.
    const auto m =
        QRegularExpression(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)")).match(info);
    EXPECT_TRUE(m.hasMatch()) << info.toStdString();
    return {m.captured(1).toDouble(), m.captured(2).toDouble()};
}

EscPosReceiptData sale(int items = 1) {
    // The client name has surrounding spaces and the amounts carry fractions, so the receipt must
    // trim the name and round the amounts, for example 1500.6 to HTG 1,501.
    EscPosReceiptData r{
        .saleLabel = QStringLiteral("Comptant"),
        .clientName = QStringLiteral(" Émilie Joseph "),
        .total = 1500.6,
        .saleDateRaw = QStringLiteral("2024-03-05T14:07:00.000"),
        .paymentMethod = QStringLiteral("cash"),
        .amountReceived = 1500.6,
        .changeDue = 0.0,
    };
    for (int i = 0; i < items; ++i) {
        // Each line is two of an item at 750.3, numbered so every name differs.
        r.lines.append({QStringLiteral("Crème brûlée n°%1").arg(i + 1), 2, 750.3});
    }
    return r;
}

class DesktopReceiptTest : public testing::EnvTest {
protected:
    void SetUp() override {
        store().setString(prefkeys::receiptHeaderText,
                          QStringLiteral("Boutique Élan\nPétion-Ville"));
        store().setString(prefkeys::receiptPhoneText, QStringLiteral("+509 3700 1234"));
        store().setString(prefkeys::receiptFooterText, QStringLiteral("Merci, à bientôt !"));
    }

    PreferenceStore& store() { return env.preferences(); }

    // Prints through the fake dialog and saves the PDF it was handed.
    QString printToFile(const EscPosReceiptData& receipt, const char* name = "ticket.pdf") {
        // Comparing the job count before and after proves this call added exactly one job, so
        // jobs.last() holds its PDF.
        const int before = static_cast<int>(dialog.jobs.size());
        testing::waitTask(service.printSaleReceipt(receipt));
        EXPECT_EQ(dialog.jobs.size(), before + 1);
        const QString path = env.path(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dialog.jobs.last().pdf);
        return path;
    }

    testing::FakePrintDialog dialog;
    DesktopReceiptPrintService service{dialog, env.preferences()};
};

TEST_F(DesktopReceiptTest, PdfShowsTheReceiptWithAccentsAndGroupedAmounts) {
    const QString path = printToFile(sale());
    const QString text = poppler(QStringLiteral("pdftotext"), path);
    // The expected strings show what the service produces: cash is shown as Espèces, amounts are
    // whole HTG grouped with commas, and the raw ISO timestamp is shown as day/month/year
    // hours:minutes.
    for (const char* expected :
         {"Boutique Élan", "Pétion-Ville", "+509 3700 1234", "05/03/2024 14:07", "Vente : Comptant",
          "Client : Émilie Joseph", "Payé par : Espèces", "Reçu : HTG 1,501", "À rendre : HTG 0",
          "Crème brûlée n°1", "Qté : 2", "HTG 750", "TOTAL", "HTG 1,501", "Merci, à bientôt !",
          "ZivoraPoS"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();
    }
    // Every font is embedded, so the ticket looks the same on any computer.
    const QString fonts = poppler(QStringLiteral("pdffonts"), path);
    // Dropping pdffonts' two header lines leaves one row per font. At least one row must exist,
    // and each must show yes.
    const QStringList rows = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(rows.isEmpty()) << fonts.toStdString();
    for (const QString& row : rows) {
        EXPECT_TRUE(row.contains(QStringLiteral(" yes "))) << row.toStdString();
    }
}

TEST_F(DesktopReceiptTest, PageIs80MmWideAndAsTallAsItsContent) {
    const QSizeF one = pageSize(printToFile(sale(1), "one.pdf"));
    const QSizeF ten = pageSize(printToFile(sale(10), "ten.pdf"));
    // 80 mm is 226.77 points; the PDF writer states its page box in whole points.
    EXPECT_NEAR(one.width(), 226.77, 0.5);
    EXPECT_NEAR(ten.width(), 226.77, 0.5);
    EXPECT_GT(one.height(), 150);
    // Nine more items of a name row, a quantity row and spacing each.
    EXPECT_GT(ten.height() - one.height(), 9 * 25);
    // The height the job reports for the printer matches the PDF's own page height within a point.
    EXPECT_NEAR(dialog.jobs.last().pageSizePoints.height(), ten.height(), 1);
}

TEST_F(DesktopReceiptTest, SplitsWithReferencesAndNoSingleMethodLines) {
    auto receipt = sale();
    // With more than one payment line, each method is listed with its trimmed reference, and the
    // single-method Payé par line is dropped. Clearing changeDue removes the À rendre line.
    receipt.payments = {{QStringLiteral("moncash"), 500, QStringLiteral(" 123 ")},
                        {QStringLiteral("cash"), 1000.6, std::nullopt}};
    receipt.changeDue.reset();
    const QString text = poppler(QStringLiteral("pdftotext"), printToFile(receipt));
    EXPECT_TRUE(text.contains(QStringLiteral("Paiements :")));
    EXPECT_TRUE(text.contains(QStringLiteral("MonCash : HTG 500 · Réf. 123")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Espèces : HTG 1,001")));
    EXPECT_FALSE(text.contains(QStringLiteral("Payé par")));
    EXPECT_FALSE(text.contains(QStringLiteral("À rendre")));
}

TEST_F(DesktopReceiptTest, LongWordsWrapInsteadOfRunningOffThePage) {
    // Names typed without spaces are common on a till; none may lose its end.
    const QString name = QStringLiteral("CHARGEURSAMSUNGORIGINALTYPEC25WATTSNOIR");
    const QString header = QStringLiteral("QUINCAILLERIEDESFRERESJOSEPHETFILS");
    store().setString(prefkeys::receiptHeaderText, header);
    auto receipt = sale();
    receipt.lines = {{name, 1, 2500}};
    const QString text = poppler(QStringLiteral("pdftotext"), printToFile(receipt));
    QString joined = text;
    // Wrapping may split a word over several lines. Removing all whitespace rejoins the pieces, so
    // the checks only ask that no character was lost.
    joined.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(joined.contains(name)) << text.toStdString();
    EXPECT_TRUE(joined.contains(header)) << text.toStdString();
}

TEST_F(DesktopReceiptTest, DocumentNameCarriesTheSaleDateOrNow) {
    auto receipt = sale();
    receipt.saleDateRaw = QStringLiteral("2023-12-31T23:59:58");
    testing::waitTask(service.printSaleReceipt(receipt));
    // The name is ticket_zivora_ followed by the sale's timestamp as yyyyMMdd_HHmmss.
    EXPECT_EQ(dialog.jobs.last().documentName, QStringLiteral("ticket_zivora_20231231_235958.pdf"));

    // With no sale date, the pinned clock supplies the timestamp for the name.
    env.pinClock(QStringLiteral("2025-03-07T14:05:09"));
    receipt.saleDateRaw.reset();
    testing::waitTask(service.printSaleReceipt(receipt));
    EXPECT_EQ(dialog.jobs.last().documentName, QStringLiteral("ticket_zivora_20250307_140509.pdf"));
}

TEST_F(DesktopReceiptTest, LogoAddsItsBoxAndAnUnreadableOneAddsNothing) {
    const double plain = pageSize(printToFile(sale(), "plain.pdf")).height();

    QFile junk(env.path(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    store().setBool(prefkeys::receiptPrintLogoImage, true);
    store().setString(prefkeys::receiptLogoPath, junk.fileName());
    // A logo file that cannot be decoded leaves the page as tall as with no logo at all.
    EXPECT_NEAR(pageSize(printToFile(sale(), "junk.pdf")).height(), plain, 0.01);

    QImage logo(300, 100, QImage::Format_RGB32);
    logo.fill(Qt::black);
    const QString logoPath = env.path(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(logoPath));
    store().setString(prefkeys::receiptLogoPath, logoPath);
    // A readable 300 x 100 image makes the page 72 + 8 = 80 points taller, with one point of
    // slack.
    EXPECT_NEAR(pageSize(printToFile(sale(), "logo.pdf")).height(), plain + 72 + 8, 1.01);
}

TEST_F(DesktopReceiptTest, TheSameLayoutPaintsOntoThePrinterDevice) {
    testing::waitTask(service.printSaleReceipt(sale()));
    const ReceiptPrintJob& job = dialog.jobs.last();
    // The paint callback must be set for the layout to be replayed onto a device other than the
    // PDF.
    ASSERT_TRUE(job.paint);
    // A 150 dpi image stands in for the printer the user picks.
    const double scale = 150.0 / 72.0;
    QImage page(qCeil(job.pageSizePoints.width() * scale),
                qCeil(job.pageSizePoints.height() * scale), QImage::Format_RGB32);
    // 150 dpi expressed in dots per metre (150 / 0.0254, about 5906), so code that reads the
    // device's resolution sees 150 dpi.
    page.setDotsPerMeterX(qRound(150 / 0.0254));
    page.setDotsPerMeterY(qRound(150 / 0.0254));
    page.fill(Qt::white);
    QPainter painter(&page);
    job.paint(painter);
    painter.end();
    // Ink in the top half (header) and near the bottom (total, footer).
    int topInk = 0;
    int bottomInk = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            // Pixels darker than mid-grey count as ink, counted separately above and below half
            // the page height.
            if (qGray(page.pixel(x, y)) < 128) (y < page.height() / 2 ? topInk : bottomInk)++;
        }
    }
    EXPECT_GT(topInk, 100);
    EXPECT_GT(bottomInk, 100);
    // Nothing painted past the page: the last rows are blank.
    for (int x = 0; x < page.width(); ++x)
        EXPECT_EQ(page.pixel(x, page.height() - 1), qRgb(255, 255, 255));
}

TEST_F(DesktopReceiptTest, BuildingThePdfNeedsNoDialog) {
    const ReceiptPrintSettings settings =
        testing::waitTask(ThermalPrintService(env.preferences()).getReceiptSettings());
    const QByteArray pdf =
        testing::waitTask(service._buildPdf(sale(), settings, QDateTime::currentDateTime()));
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(dialog.jobs.isEmpty());
}

TEST(DesktopReceiptCurrencyTest, Formats) {
    // formatCurrency rounds to whole units, so 999.5 becomes 1,000 and 1234567.4 becomes
    // 1,234,567. It groups thousands with commas and puts the minus sign before HTG.
    const struct {
        double amount;
        const char* text;
    } cases[] = {{1500, "HTG 1,500"}, {1500.6, "HTG 1,501"}, {12.6, "HTG 13"},
                 {0, "HTG 0"},        {-40, "-HTG 40"},      {1234567.4, "HTG 1,234,567"},
                 {999.5, "HTG 1,000"}};
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopReceiptLayout::formatCurrency(c.amount), QString::fromLatin1(c.text));
    }
}

}  // namespace
}  // namespace zivora
