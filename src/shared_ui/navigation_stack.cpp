/*
 * Keeps a stack of PageFrames above a base widget in a QStackedWidget, with m_frames recording
 * their order. push wraps a page in a frame, adds it and shows it. The back arrow, pop, popAll and
 * close all go through close(), which unwinds frames from the top down to the target. pushAndWait
 * suspends its coroutine until the pushed frame emits closed.
 */
#include "shared_ui/navigation_stack.h"

#include <qcoro/qcorosignal.h>

#include <QPointer>

namespace zivora {

NavigationStack::NavigationStack(QWidget* base, QWidget* parent)
    : QStackedWidget(parent), m_base(base) {
    setObjectName(QStringLiteral("navigationStack"));
    addWidget(base);
}

NavigationStack* NavigationStack::of(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* s = qobject_cast<NavigationStack*>(p)) return s;
    return nullptr;
}

PageFrame* NavigationStack::push(QWidget* page, const QString& title, bool showBackArrow) {
    auto* frame = new PageFrame(page, title, showBackArrow, this);
    connect(frame, &PageFrame::backRequested, this, [this, frame] { close(frame); });
    m_frames.append(frame);
    addWidget(frame);
    setCurrentWidget(frame);
    return frame;
}

QCoro::Task<void> NavigationStack::pushAndWait(QWidget* page, const QString& title,
                                               bool showBackArrow) {
    PageFrame* frame = push(page, title, showBackArrow);
    co_await qCoro(frame, &PageFrame::closed);
}

void NavigationStack::pop() {
    if (!m_frames.isEmpty()) close(m_frames.last());
}

void NavigationStack::close(QWidget* w) {
    PageFrame* target = nullptr;
    // Walking up keeps overwriting target, so the outermost frame of this stack wins. A widget in
    // no frame here leaves target null, and nothing closes.
    for (QWidget* p = w; p && p != this; p = p->parentWidget())
        if (auto* f = qobject_cast<PageFrame*>(p); f && m_frames.contains(f)) target = f;
    if (!target) return;
    while (!m_frames.isEmpty()) {
        PageFrame* top = m_frames.takeLast();
        removeWidget(top);
        // The visible widget changes before the frame is hidden and deleted.
        setCurrentWidget(m_frames.isEmpty() ? m_base : m_frames.last());
        top->hide();
        // A slot on pageClosed may delete the frame; the guard keeps the later steps off a dead
        // object.
        QPointer<PageFrame> guard(top);
        if (!top->m_closed) {
            top->m_closed = true;
            Q_EMIT pageClosed(top->page());
            if (guard) Q_EMIT top->closed();
        }
        if (guard) top->deleteLater();
        // Frames above the target are closed first; the loop stops after the target itself.
        if (top == target) break;
    }
}

void NavigationStack::popAll() {
    if (!m_frames.isEmpty()) close(m_frames.first());
}

}  // namespace zivora
