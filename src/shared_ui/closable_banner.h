#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QToolButton;

namespace zivora {

// A strip across the top of the content: icon, message, close button.
class ClosableBanner : public QWidget {
    Q_OBJECT
public:
    ClosableBanner(const QString& iconName, const QString& message, QColor background,
                   QColor foreground, QWidget* parent = nullptr);

    QString message() const;
    void setMessage(const QString& message);
    QToolButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background;
    QLabel* m_message;
    QToolButton* m_close;
};

}  // namespace zivora
