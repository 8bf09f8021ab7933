#include "modules/clients/card_list.h"
#include "shared_ui/fonts.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace zivora {
namespace {

// Where the last text line of a card ends: the title (one line, or two when it is
// wider than the text column) and its lines, drawn from the top of the card.
int textBottom(const CardItem& item, const QRect& card, int titleLines) {
    const QFontMetrics title(Fonts::text(15, 700));
    const QFontMetrics line(Fonts::text(13, 500));
    return card.top() + 14 + titleLines * title.height() + 4 +
           static_cast<int>(item.lines.size()) * (line.height() + 2);
}

// A client card with its credit limit and its "Plafond" button was 78 px tall: its
// limit line ran under the card's edge and under the button.
TEST(CardList, EveryCardLeavesItsLinesAboveItsButton) {
    struct Case {
        const char* what;
        int width;
        int columns;
        double ratio;
        int titleLines;
        CardItem item;
    };
    const QStringList limitLines{QStringLiteral("3411 2233"),
                                 QStringLiteral("Plafond HTG 1,000 · Reste : HTG 360")};
    const Case cases[] = {
        {"a client with a limit, phone width",
         400,
         1,
         100.0,
         1,
         {"c1", "person", "Jean Baptiste", limitLines, "Plafond", "edit", {}}},
        {"a long name on two lines, phone width",
         400,
         1,
         100.0,
         2,
         {"c2",
          "person",
          "Jean-Baptiste Pierre-Louis de la Grande Rivière du Nord",
          limitLines,
          "Plafond",
          "edit",
          {}}},
        {"two columns on a tablet",
         800,
         2,
         3.4,
         1,
         {"c3", "person", "Marie Joseph", limitLines, "Plafond", "edit", {}}},
        {"a settled debt's green word",
         400,
         1,
         100.0,
         1,
         {"d1", "receipt", "Vente à crédit", {QStringLiteral("Payé : 800 HTG")}, {}, {}, "Soldé"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CardListModel model({});
        model.setItems({c.item});
        CardListView view;
        view.setModel(&model);
        view.resize(c.width, 700);
        view.show();  // the viewport takes its size once shown
        view.setGrid(c.columns, c.ratio, 78, 10);
        ASSERT_GE(view.cardSize().width(), c.width / c.columns - 30);
        const QRect card = QRect(QPoint(0, 0), view.cardSize()).adjusted(3, 3, -3, -3);
        const int bottom = textBottom(c.item, card, c.titleLines);
        if (!c.item.button.isEmpty()) {
            EXPECT_LE(bottom, CardDelegate::buttonRect(card, c.item.button).top());
        } else {
            EXPECT_LE(bottom, card.bottom() - 14 - 24) << "the green word's row";
        }
        EXPECT_LE(bottom, card.bottom());
    }
}

// Cards loaded after the grid was sized still get the room they need.
TEST(CardList, TheGridGrowsWhenTallerCardsArrive) {
    CardListModel model({});
    CardListView view;
    view.setModel(&model);
    view.resize(400, 700);
    view.show();
    view.setGrid(1, 100.0, 78, 10);
    EXPECT_EQ(view.cardSize().height(), 78);
    model.setItems({{"c1",
                     "person",
                     "Rose Michel",
                     {QStringLiteral("3788 9900"), QStringLiteral("Pas de plafond")},
                     "Plafond",
                     "edit",
                     {}}});
    EXPECT_GT(view.cardSize().height(), 78);
}

}  // namespace
}  // namespace zivora
