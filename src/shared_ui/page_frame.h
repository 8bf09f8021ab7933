#pragma once

#include <QWidget>

class QLabel;
class QHBoxLayout;
class QToolButton;

namespace zivora {

// A full page pushed over the shell: white top bar with a back arrow and the title,
// the page below it.
class PageFrame : public QWidget {
    Q_OBJECT
public:
    PageFrame(QWidget* page, const QString& title, bool showBackArrow, QWidget* parent = nullptr);

    QWidget* page() const { return m_page; }
    QString title() const;
    void setTitle(const QString& title);
    // Adds a control at the right end of the top bar.
    void addAction(QWidget* action);
    QToolButton* backButton() const { return m_back; }

Q_SIGNALS:
    void backRequested();
    // The page has been taken off the stack (emitted once).
    void closed();

private:
    friend class NavigationStack;
    QWidget* m_page;
    QLabel* m_title;
    QToolButton* m_back = nullptr;
    QHBoxLayout* m_bar = nullptr;
    bool m_closed = false;
};

}  // namespace zivora
