#pragma once

#include <QObject>

class QWidget;

namespace zivora {

// Says "painted" on the standard output once the watched window has painted, then
// ends the program: a start-up check (does the product build, start and draw?) and
// the start-up benchmark's stop watch.
class FirstPaintQuit final : public QObject {
public:
    explicit FirstPaintQuit(QWidget& window);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_seen = false;
};

}  // namespace zivora
