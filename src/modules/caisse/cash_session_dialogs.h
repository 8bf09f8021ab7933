#pragma once

#include "data/repositories/cash_session_repository.h"
#include "shared_ui/card_dialog.h"

#include <QMap>
#include <QString>

#include <map>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zivora {

// "Entrée de caisse" / "Sortie de caisse": an amount and a reason.
class CashMovementDialog : public CardDialog {
    Q_OBJECT
public:
    CashMovementDialog(const QString& type, QWidget* parent);
    QLineEdit* amountField() const { return m_amount; }
    QLineEdit* reasonField() const { return m_reason; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* confirmButton() const { return m_confirm; }
    // Set once accepted.
    double amount() const { return m_value; }
    QString reason() const { return m_reasonText; }

private:
    void _confirm();
    QLineEdit* m_amount;
    QLineEdit* m_reason;
    QLabel* m_error;
    QPushButton* m_confirm;
    double m_value = 0;
    QString m_reasonText;
};

// "Fermer la caisse": the counted cash (and, optionally, the counted amount of
// each other method paid during the session), with the expected cash and the
// difference as the amount is typed.
class CloseCashDialog : public CardDialog {
    Q_OBJECT
public:
    CloseCashDialog(const CashSessionReport& sofar, QWidget* parent);
    QLineEdit* countedField() const { return m_counted; }
    QLineEdit* otherField(const QString& method) const { return m_others.value(method); }
    QLabel* expectedLabel() const { return m_expected; }
    QLabel* differenceLabel() const { return m_difference; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* confirmButton() const { return m_confirm; }
    double counted() const { return m_countedValue; }
    std::map<QString, double> countedOther() const { return m_otherValues; }

private:
    void _refresh();
    void _confirm();
    double m_expectedCash;
    QLineEdit* m_counted;
    QMap<QString, QLineEdit*> m_others;
    QLabel* m_expected;
    QLabel* m_difference;
    QLabel* m_error;
    QPushButton* m_confirm;
    double m_countedValue = 0;
    std::map<QString, double> m_otherValues;
};

// "Rapport de clôture" on screen, with its print and PDF buttons.
class CashReportDialog : public CardDialog {
    Q_OBJECT
public:
    CashReportDialog(const CashSessionReport& report, QWidget* parent);
    QPushButton* printButton() const { return m_print; }
    QPushButton* pdfButton() const { return m_pdf; }
    QLabel* differenceLabel() const { return m_difference; }

Q_SIGNALS:
    void printRequested();
    void pdfRequested();

private:
    QPushButton* m_print;
    QPushButton* m_pdf;
    QLabel* m_difference = nullptr;
};

}  // namespace zivora
