#pragma once

#include <QAbstractButton>

namespace zivora {

// An on/off switch (checkable), drawn as a track with a knob.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {46, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zivora
