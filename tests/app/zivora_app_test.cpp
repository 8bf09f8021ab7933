/*
 * Tests that installTheme sets the application's palette, style sheet and default font. It also
 * tests that installQtTranslations loads Qt's own French translations, so Qt's standard buttons,
 * context menu, file dialog and print dialog show French text. An empty result from
 * installQtTranslations means no translation file was found.
 */
#include "app/zivora_app.h"
#include "shared_ui/fonts.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <memory>

#include <gtest/gtest.h>

namespace zivora {
namespace {

TEST(ZivoraAppTest, ThemeCarriesTheProductColoursAndFonts) {
    ZivoraApp::installTheme(*qApp);
    const QPalette p = QApplication::palette();
    EXPECT_EQ(p.color(QPalette::Window), QColor(0xF5, 0xF7, 0xFB));
    EXPECT_EQ(p.color(QPalette::Highlight), QColor(0x1F, 0x6F, 0xEB));
    EXPECT_EQ(p.color(QPalette::WindowText), QColor(0x11, 0x18, 0x27));
    const QString css = qApp->styleSheet();
    // The style sheet must contain each of these colours, radii and paddings exactly as written.
    for (const char* needle : {"#F3F4F6", "#E5E7EB", "#1F6FEB", "border-radius: 12px",
                               "padding: 14px 18px", "padding: 10px 12px"})
        EXPECT_TRUE(css.contains(QLatin1String(needle))) << needle;
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Roboto"));
}

TEST(ZivoraAppTest, QtsOwnDialogsAndMenusSpeakFrench) {
    const QString loaded = ZivoraApp::installQtTranslations(*qApp);
    ASSERT_FALSE(loaded.isEmpty()) << "qtbase_fr.qm not found (package qt6-translations-l10n)";

    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                             QDialogButtonBox::Save);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Annuler"));
    // Mnemonic ampersands are removed before comparing, because the translations place them inside
    // the words.
    EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')),
              QStringLiteral("Enregistrer"));

    QLineEdit field;
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(items.join(QLatin1Char('|')).contains(QStringLiteral("Coller")))
        << items.join(QLatin1Char('|')).toStdString();

    QFileDialog files;
    // Only Qt's own file dialog takes these labels, so the native one is turned off.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptOpen);
    EXPECT_EQ(files.labelText(QFileDialog::Accept).remove(QLatin1Char('&')),
              QStringLiteral("Ouvrir"));

    QPrinter printer;
    QPrintDialog print(&printer);
    EXPECT_EQ(print.windowTitle(), QStringLiteral("Imprimer"));
}

}  // namespace
}  // namespace zivora
