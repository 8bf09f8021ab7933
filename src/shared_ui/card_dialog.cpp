/*
 * Builds a modal frameless dialog whose content is a Card holding a bold title and an empty body
 * layout for the caller's fields. card_window::dress decides whether the card floats with a shadow
 * or fills a square window.
 */
#include "shared_ui/card_dialog.h"

#include "shared_ui/card.h"
#include "shared_ui/card_window.h"
#include "shared_ui/fonts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zivora {

CardDialog::CardDialog(const QString& title, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
    setWindowTitle(title);
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* card = new Card(this, 20);
    card_window::dress(this, outer, card, 20);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    m_title = new QLabel(title, card);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setProperty("tone", QStringLiteral("title"));
    m_title->setFont(Fonts::text(19, 800));
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    // Stretch factor 1 gives the body all the extra height, keeping the title at its natural size.
    column->addLayout(m_body, 1);
}

}  // namespace zivora
