#pragma once

#include <QWidget>

namespace zivora {

// Shown during the first synchronisation of a device; cannot be left.
class InitialDataSyncScreen : public QWidget {
    Q_OBJECT
public:
    explicit InitialDataSyncScreen(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_card;
};

}  // namespace zivora
