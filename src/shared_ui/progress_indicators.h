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

// Horizontal progress bar: a sliding segment on a track until a fraction is
// known, then the track filled up to it.
class LinearProgress : public QWidget {
    Q_OBJECT
public:
    explicit LinearProgress(int height = 6, QColor color = QColor(0x063970),
                            QColor track = QColor(0xE2E8F0), QWidget* parent = nullptr);

    // 0..1 fills that much of the track; a negative value goes back to sliding.
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    QColor m_track;
    int m_phase = 50;  // starts with the segment in view
    double m_fraction = -1;
    QTimer* m_timer;
};

}  // namespace zivora
