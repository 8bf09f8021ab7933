#include "app/zivora_app.h"
#include "shared_ui/fonts.h"

#include <QApplication>
#include <QFontInfo>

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
    for (const char* needle : {"#F3F4F6", "#E5E7EB", "#1F6FEB", "border-radius: 12px",
                               "padding: 14px 18px", "padding: 10px 12px"})
        EXPECT_TRUE(css.contains(QLatin1String(needle))) << needle;
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Roboto"));
}

}  // namespace
}  // namespace zivora
