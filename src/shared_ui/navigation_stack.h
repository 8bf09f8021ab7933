#pragma once

#include "shared_ui/page_frame.h"

#include <QStackedWidget>

#include <qcoro/qcorotask.h>

namespace zivora {

// Full pages pushed over a base widget (the home shell). Each pushed page gets a
// top bar with a back arrow; closing it shows what was below and tells whoever
// pushed it.
class NavigationStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit NavigationStack(QWidget* base, QWidget* parent = nullptr);

    // The nearest stack that holds `w`, or nullptr.
    static NavigationStack* of(QWidget* w);

    // Pushes `page` (taken over) as a full page and returns its frame at once.
    PageFrame* push(QWidget* page, const QString& title, bool showBackArrow = true);
    // Pushes `page` and completes when it is closed. If the stack itself is
    // destroyed first the task never completes, so nothing runs on a dead screen.
    QCoro::Task<void> pushAndWait(QWidget* page, const QString& title, bool showBackArrow = true);

    // Closes the page on top (nothing when only the base is shown).
    void pop();
    // Closes the page that holds `w` and every page above it.
    void close(QWidget* w);
    void popAll();

    int depth() const { return static_cast<int>(m_frames.size()); }
    QWidget* base() const { return m_base; }
    PageFrame* topFrame() const { return m_frames.isEmpty() ? nullptr : m_frames.last(); }

Q_SIGNALS:
    // A pushed page was closed; `page` is deleted after the event loop runs.
    void pageClosed(QWidget* page);

private:
    QWidget* m_base;
    QList<PageFrame*> m_frames;
};

}  // namespace zivora
