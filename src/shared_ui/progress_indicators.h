#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace zivora {

// Indeterminate circular progress indicator (a turning arc).
class CircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgress(int size = 40, qreal stroke = 3, QColor color = QColor(0x063970),
                              QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_stroke;
    QColor m_color;
    int m_angle = 0;
    QTimer* m_timer;
};

// Indeterminate horizontal progress bar (a sliding segment on a track).
class LinearProgress : public QWidget {
    Q_OBJECT
public:
    explicit LinearProgress(int height = 6, QColor color = QColor(0x063970),
                            QColor track = QColor(0xE2E8F0), QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    QColor m_track;
    int m_phase = 50;  // starts with the segment in view
    QTimer* m_timer;
};

}  // namespace zivora
