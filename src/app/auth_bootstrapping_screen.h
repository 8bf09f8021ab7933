#pragma once

#include <QLabel>
#include <QWidget>

namespace zivora {

// Shown while the gate reads the local state: a spinner and one line.
class AuthBootstrappingScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuthBootstrappingScreen(QWidget* parent = nullptr);

    // Says that the data are being prepared once, which may take minutes.
    void showLongPreparation();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_detail;
};

}  // namespace zivora
