#pragma once

#include <QColor>
#include <QFrame>

namespace zivora {

// A white rounded surface without elevation (radius 16 unless told otherwise);
// a shadow can be added for the raised cards of the login and gate screens.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr, int radius = 16, QColor fill = Qt::white);

    void setFill(const QColor& fill);
    void setBorder(const QColor& color, qreal width = 1.0);
    void setRadius(int radius);
    // Soft drop shadow; blur 0 removes it.
    void setShadow(int blur, int offsetY = 4, QColor color = QColor(15, 23, 42, 40));
    int radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_radius;
    QColor m_fill;
    QColor m_border;
    qreal m_borderWidth = 0;
};

}  // namespace zivora
