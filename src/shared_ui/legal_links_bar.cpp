/*
 * Builds a wrapping row of underlined link buttons to the web site's legal pages, with a faint dot
 * between neighbours. Each button keeps its page path and, when clicked, opens pageUrl(path)
 * through UrlOpener. heightForWidth defers to the FlowLayout, so a parent can give the bar the
 * height its wrapped rows need.
 */
#include "shared_ui/legal_links_bar.h"

#include "core/config.h"
#include "shared_ui/flow_layout.h"
#include "shared_ui/fonts.h"
#include "shared_ui/url_opener.h"

#include <QLabel>
#include <QPushButton>

namespace zivora {

LegalLinksBar::LegalLinksBar(bool showDataDeletion, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("legalLinksBar"));
    auto* flow = new FlowLayout(this, 0, 0);
    flow->setContentsMargins(8, 6, 8, 6);
    struct Link {
        QString label;
        QString path;
    };
    QList<Link> links = {
        {QStringLiteral("Confidentialité"), QString::fromLatin1(kPrivacyPath)},
        {QStringLiteral("Conditions"), QString::fromLatin1(kTermsPath)},
    };
    if (showDataDeletion)
        links.append(
            {QStringLiteral("Suppression données"), QString::fromLatin1(kDataDeletionPath)});
    for (int i = 0; i < links.size(); ++i) {
        // A dot goes before every link but the first, so three links give link, dot, link, dot,
        // link.
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("·"), this);
            dot->setFont(Fonts::text(12, 400));
            dot->setProperty("tone", QStringLiteral("faint"));
            flow->addWidget(dot);
        }
        auto* link = new QPushButton(links[i].label, this);
        link->setObjectName(QStringLiteral("legalLink"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        QFont f = Fonts::text(12, 600);
        f.setUnderline(true);
        link->setFont(f);
        link->setProperty("variant", QStringLiteral("link"));
        const QString path = links[i].path;
        // The path is copied into the lambda, so it stays valid after the local list is gone.
        connect(link, &QPushButton::clicked, this, [this, path] { _open(path); });
        flow->addWidget(link);
    }
}

QUrl LegalLinksBar::pageUrl(const QString& path) {
    QString base = websiteUrl().trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return QUrl(base + path);
}

int LegalLinksBar::heightForWidth(int width) const {
    return layout()->heightForWidth(width);
}

void LegalLinksBar::_open(const QString& path) {
    (void)UrlOpener::open(pageUrl(path));
}

}  // namespace zivora
