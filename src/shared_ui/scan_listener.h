#pragma once

#include "shared_ui/scan_detector.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace zivora {

// Hears a barcode scanner on a screen, wherever the focus is inside it: the keys its
// window delivers to the screen or any of its children go through a ScanDetector. Keys
// pass on as typed; only the Enter that ends a scan is kept back, and the code's
// characters are taken out of the text field that received them, so the field reads as
// before the scan. Listens while the screen is visible.
class ScanListener : public QObject {
    Q_OBJECT
public:
    explicit ScanListener(QWidget* host);
    ~ScanListener() override;

    // Milliseconds of a steady clock for each key; by default the key event's own time
    // (when the system typed it, not when it was read).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void scanned(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _isOurs(QWidget* receiver) const;
    qint64 _now(const QKeyEvent* key) const;

    QPointer<QWidget> m_host;
    ScanDetector m_detector;
    std::function<qint64()> m_clock;
    // The last key read, to skip its copies handed on to the parents of a widget that
    // ignored it.
    QPointer<QWidget> m_lastReceiver;
    int m_lastKey = 0;
    quint64 m_lastStamp = 0;
};

}  // namespace zivora
