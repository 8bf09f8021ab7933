/*
 * Checks the print-ticket dialog's texts, buttons and phases against a Probe that counts the calls
 * made through the Inputs callbacks. inputs() builds Inputs whose callbacks capture the Probe by
 * reference, so each Probe must outlive the dialog built from it. The print callback can be slowed
 * with printMs and made to throw with failWith. Tests open the dialog, click buttons by their text
 * and wait with EXPECT_EVENTUALLY for the phase to leave printing for success or error.
 */
#include "modules/ventes/print_ticket_dialog.h"
#include "core/errors.h"
#include "support/wait_until.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace zivora {
namespace {

// Suspends the calling coroutine for ms milliseconds on a single-shot QTimer, so the event loop
// keeps running while a print is made to look slow.
QCoro::Task<void> after(int ms) {
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
}

// Each counter records how many times the matching callback ran; failWith, when set, makes the
// print callback throw, and a nonzero printMs delays it first.
struct Probe {
    int prints = 0;
    int cancels = 0;
    int configures = 0;
    std::optional<QString> failWith;
    int printMs = 0;
};

PrintTicketDialog::Inputs inputs(Probe& probe, bool canPrint, bool systemDialog) {
    PrintTicketDialog::Inputs in;
    in.canPrint = canPrint;
    in.usesSystemDialog = systemDialog;
    in.channelLabel = QStringLiteral("Réseau (192.168.1.50:9100)");
    // The count goes up before any delay or throw, so a slow or failing print still counts as
    // exactly one call.
    in.onPrint = [&probe]() -> QCoro::Task<void> {
        ++probe.prints;
        if (probe.printMs) co_await after(probe.printMs);
        // The exception's message is what the error phase later shows, after an "Exception: "
        // prefix.
        if (probe.failWith) throw AppException(*probe.failWith);
    };
    in.onCancel = [&probe]() -> QCoro::Task<void> {
        ++probe.cancels;
        co_return;
    };
    in.onConfigure = [&probe] { ++probe.configures; };
    return in;
}

TEST(PrintTicketDialogTest, AskTextsAndButtons) {
    struct Case {
        bool canPrint;
        bool system;
        const char* text;
        const char* action;
    };
    // Three cases: the system dialog, a network channel whose label is spliced into the text, and
    // no printer at all, where the second button becomes "Configurer".
    const Case cases[] = {
        {true, true,
         "Ouvrir le dialogue d’impression système pour imprimer ou enregistrer le ticket PDF.",
         "Imprimer"},
        {true, false, "Envoyer le reçu vers : Réseau (192.168.1.50:9100).", "Imprimer"},
        {false, false, "Aucune imprimante configurée. Menu > Imprimante (Bluetooth ou réseau).",
         "Configurer"},
    };
    for (const Case& c : cases) {
        Probe probe;
        PrintTicketDialog dialog(inputs(probe, c.canPrint, c.system));
        EXPECT_EQ(dialog.titleText(), QStringLiteral("Imprimer le ticket ?"));
        EXPECT_EQ(dialog.contentText(), QString::fromUtf8(c.text));
        ASSERT_EQ(dialog.buttons().size(), 2);
        EXPECT_EQ(dialog.buttons()[0]->text(), QStringLiteral("Non"));
        // The action labels are plain ASCII, so Latin-1 is enough, while the content texts carry
        // accents and go through fromUtf8.
        EXPECT_EQ(dialog.buttons()[1]->text(), QString::fromLatin1(c.action));
    }
}

TEST(PrintTicketDialogTest, PrintsThenSucceedsOrFails) {
    // The success path is the same for both channels; only the final content text differs.
    for (const bool system : {true, false}) {
        Probe probe;
        PrintTicketDialog dialog(inputs(probe, true, system));
        dialog.open();
        QTest::mouseClick(dialog.button(QStringLiteral("Imprimer")), Qt::LeftButton);
        EXPECT_EVENTUALLY(dialog.phase() == PrintTicketPhase::success);
        EXPECT_EQ(dialog.titleText(), QStringLiteral("Ticket imprimé"));
        EXPECT_EQ(dialog.contentText(),
                  system ? QStringLiteral("Dialogue d’impression terminé.")
                         : QStringLiteral("Le ticket a été envoyé à l'imprimante."));
        EXPECT_EQ(probe.prints, 1);
        QTest::mouseClick(dialog.button(QStringLiteral("Fermer")), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    }
    // A failing network print: the thrown message reaches the error text.
    Probe probe;
    probe.failWith = QStringLiteral("Imprimante injoignable.");
    PrintTicketDialog dialog(inputs(probe, true, false));
    dialog.open();
    QTest::mouseClick(dialog.button(QStringLiteral("Imprimer")), Qt::LeftButton);
    EXPECT_EVENTUALLY(dialog.phase() == PrintTicketPhase::error);
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Erreur d'impression"));
    EXPECT_EQ(dialog.contentText(), QStringLiteral("Exception: Imprimante injoignable."));
}

TEST(PrintTicketDialogTest, CancelClosesAtOnceAndTheLatePrintChangesNothing) {
    Probe probe;
    probe.printMs = 200;
    PrintTicketDialog dialog(inputs(probe, true, false));
    dialog.open();
    QTest::mouseClick(dialog.button(QStringLiteral("Imprimer")), Qt::LeftButton);
    // The phase is read right after the click, with no waiting, so the click itself must switch to
    // printing before the 200 ms callback finishes.
    ASSERT_EQ(dialog.phase(), PrintTicketPhase::printing);
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Impression..."));
    EXPECT_EQ(dialog.contentText(), QStringLiteral("Envoi en cours…"));
    QTest::keyClick(&dialog, Qt::Key_Escape);  // not while printing
    EXPECT_TRUE(dialog.isVisible());
    // Annuler hides the dialog and calls onCancel once, even though the print is still running.
    QTest::mouseClick(dialog.button(QStringLiteral("Annuler")), Qt::LeftButton);
    EXPECT_EVENTUALLY(!dialog.isVisible());
    EXPECT_EQ(probe.cancels, 1);
    // Waiting past the 200 ms print shows that a print ending after the cancel leaves the phase at
    // printing instead of moving to success.
    QTest::qWait(300);
    EXPECT_EQ(dialog.phase(), PrintTicketPhase::printing);
}

TEST(PrintTicketDialogTest, ConfigureClosesThenOpensPrinterSettings) {
    Probe probe;
    PrintTicketDialog dialog(inputs(probe, false, false));
    dialog.open();
    // Configurer hides the dialog and calls onConfigure; the print callback is never run.
    QTest::mouseClick(dialog.button(QStringLiteral("Configurer")), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(probe.configures, 1);
    EXPECT_EQ(probe.prints, 0);
}

}  // namespace
}  // namespace zivora
