#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zivora {

// The small form dialogs of the shop screens: a title, a few fields, "Annuler"
// and an emphasised confirm button. Tests find it by object name, fill its
// fields and press its buttons like a user would.
class ShopFormDialog : public QDialog {
    Q_OBJECT
public:
    ShopFormDialog(QWidget* parent, const QString& title, const QString& objectName,
                   const QString& confirmLabel);

    QLineEdit* addField(const QString& objectName, const QString& label, const QString& text,
                        bool numeric = false);
    QLabel* addText(const QString& text);
    // The comma hint under an amount field; confirming with a comma keeps the
    // dialog open and shows it.
    void guardDecimalComma(QLineEdit* field);

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QList<QLineEdit*> fields() const { return m_fields; }

    // Runs the dialog: the fields' texts when confirmed, nothing otherwise.
    static QCoro::Task<std::optional<QStringList>> ask(ShopFormDialog* dialog);

    void accept() override;

private:
    QVBoxLayout* m_body = nullptr;
    QList<QLineEdit*> m_fields;
    QList<std::pair<QLineEdit*, QLabel*>> m_commaGuards;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
    QStringList m_accepted;
};

}  // namespace zivora
