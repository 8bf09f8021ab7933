#pragma once

#include <QWidget>

namespace zivora {

// Shown while the gate reads the local state: a spinner and one line.
class AuthBootstrappingScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuthBootstrappingScreen(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zivora
