#pragma once

#include <QString>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace zivora {

// The pieces every list screen shows while it has nothing to list yet, so they
// look the same everywhere.

enum class LoadingPlacement {
    top,      // a list area below other content
    centred,  // a whole page: a third of the way down
};

// A page with the turning indicator, horizontally centred.
QWidget* makeLoadingPage(QWidget* parent, LoadingPlacement placement = LoadingPlacement::top);

// The muted "nothing here" text (object name "emptyText").
QLabel* makeEmptyText(const QString& text, QWidget* parent);

// A screen's own title (object name "screenTitle"); hidden on pushed pages,
// whose frame already shows it.
QLabel* makeScreenTitle(const QString& text, bool pushed, QWidget* parent);

// A scrolling page whose content is one column, centred, at most `maxWidth` wide:
// the form pages of the settings area.
struct ScrolledColumn {
    QScrollArea* scroll = nullptr;
    QWidget* column = nullptr;
    QVBoxLayout* layout = nullptr;
};
ScrolledColumn makeScrolledColumn(QWidget* parent, int maxWidth, int spacing);

// A row's title over its muted, wrapped explanation.
QVBoxLayout* makeTitleBlock(const QString& title, const QString& subtitle, QWidget* parent,
                            QLabel** titleLabel = nullptr);

}  // namespace zivora
