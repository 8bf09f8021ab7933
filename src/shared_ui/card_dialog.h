#pragma once

#include <QDialog>

class QLabel;
class QVBoxLayout;

namespace zivora {

// A modal dialog drawn as a white card with a title, over the window of its
// parent: the frame every form dialog of the application shares.
class CardDialog : public QDialog {
    Q_OBJECT
public:
    CardDialog(const QString& title, QWidget* parent);
    QVBoxLayout* body() const { return m_body; }
    QLabel* titleLabel() const { return m_title; }

private:
    QLabel* m_title;
    QVBoxLayout* m_body;
};

}  // namespace zivora
