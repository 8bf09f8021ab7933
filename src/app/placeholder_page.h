#pragma once

#include <QWidget>

namespace zivora {

// A plain page titled with an area's label, for areas that have no screen yet.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& title, const QString& iconName, QWidget* parent = nullptr);
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};

}  // namespace zivora
