#pragma once

#include "modules/caisse/cash_session_backend.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;

namespace zivora {

// "Sessions de caisse": the past and open sessions of this till or of every till
// ("Toutes les caisses"), opened between two dates, newest first; a session opens
// its closing report, which prints again.
class CashSessionsScreen : public QWidget {
    Q_OBJECT
public:
    explicit CashSessionsScreen(std::shared_ptr<CashSessionBackend> backend,
                                QWidget* parent = nullptr);

    void reload();
    int sessionCount() const { return static_cast<int>(m_sessions.size()); }
    const std::vector<CashSession>& sessions() const { return m_sessions; }

    QDateEdit* fromField() const { return m_from; }
    QDateEdit* toField() const { return m_to; }
    QComboBox* tillBox() const { return m_till; }
    QListWidget* list() const { return m_list; }
    QLabel* emptyText() const { return m_empty; }

    // The row's report on screen, with print and PDF.
    QCoro::Task<void> _openReport(int row);

private:
    void _fillTills();

    std::shared_ptr<CashSessionBackend> m_backend;
    std::vector<CashSession> m_sessions;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QComboBox* m_till = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
};

}  // namespace zivora
