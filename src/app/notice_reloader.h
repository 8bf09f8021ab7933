#pragma once

#include "data/database/change_notices.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace zivora {

// Reloads a screen after change notices that touch what it shows, once per burst
// (a pull announces many writes in a row): the notices of one pass of the event
// loop give one reload. A hidden screen reloads when it is shown again, not before.
// Owned by the screen.
class NoticeReloader : public QObject {
    Q_OBJECT
public:
    NoticeReloader(QWidget* screen, ChangeNotices& notices, DataChanges what,
                   std::function<void()> reload);

    bool isPending() const { return m_pending; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _changed(DataChanges changed);
    void _schedule();

    QWidget* m_screen;
    DataChanges m_what;
    std::function<void()> m_reload;
    QTimer m_timer;
    bool m_pending = false;  // a change came while hidden
};

}  // namespace zivora
