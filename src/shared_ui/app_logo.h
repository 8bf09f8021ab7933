#pragma once

#include <QWidget>

namespace zivora {

// The application logo: a blue rounded square with the shop's till.
class AppLogo : public QWidget {
    Q_OBJECT
public:
    explicit AppLogo(int size, int radius = 16, QWidget* parent = nullptr);

    // The logo as an image (for the window icon and tools).
    static QPixmap pixmap(int size, int radius = 16, qreal devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_radius;
};

}  // namespace zivora
