/*
 * Checks the system print path for receipts. preparePrinter must give the printer the job's
 * document name, its page size in points and zero margins. printOnto must run the job's paint
 * callback onto that printer. Cancelling the dialog must paint nothing. sampleJob builds a small
 * job whose callback records that it ran and draws one line of text.
 */
#include "modules/printer/system_receipt_print_dialog.h"

#include "support/test_env.h"
#include "support/wait_task.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

namespace zivora {
namespace {

using testing::EnvTest;
using testing::waitTask;

ReceiptPrintJob sampleJob(bool* painted) {
    ReceiptPrintJob job;
    job.documentName = QStringLiteral("ticket_zivora_20250307_140509.pdf");
    job.pageSizePoints = QSizeF(226.77, 400);
    job.paint = [painted](QPainter& p) {
        *painted = true;
        p.drawText(QPointF(20, 40), QStringLiteral("Reçu imprimé"));
    };
    return job;
}

TEST_F(EnvTest, PrinterGetsTheReceiptPageAndTheSameLayout) {
    bool painted = false;
    const ReceiptPrintJob job = sampleJob(&painted);
    QPrinter printer(QPrinter::HighResolution);
    // Printing to a PDF file lets the output be read back after printOnto.
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString out = env.path(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(out);
    SystemReceiptPrintDialog::preparePrinter(printer, job);
    EXPECT_EQ(printer.docName(), job.documentName);
    const QSizeF size = printer.pageLayout().pageSize().size(QPageSize::Point);
    EXPECT_NEAR(size.width(), 226.77, 0.6);
    EXPECT_NEAR(size.height(), 400, 0.6);
    EXPECT_TRUE(printer.pageLayout().margins().isNull());

    ASSERT_TRUE(SystemReceiptPrintDialog::printOnto(printer, job));
    EXPECT_TRUE(painted);
    // Requires pdftotext on the path. The "-" argument sends the extracted text to standard
    // output, which must contain the painted line.
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {out, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    EXPECT_TRUE(
        QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("Reçu imprimé")));
}

TEST_F(EnvTest, CancellingTheDialogPrintsNothing) {
    bool painted = false;
    SystemReceiptPrintDialog dialog;
    // The zero-delay timer fires once the dialog's event loop runs and rejects the visible print
    // dialog, as a user pressing cancel would.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QPrintDialog*>(w); d && d->isVisible()) d->reject();
    });
    waitTask(dialog.show(sampleJob(&painted)));
    EXPECT_FALSE(painted);
}

}  // namespace
}  // namespace zivora
