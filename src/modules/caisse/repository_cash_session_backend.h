/*
 * Adapts a CashSessionRepository and a ClosingReportPrinter to the CashSessionBackend the till
 * screens use. Each session call passes straight to the repository with its results and
 * exceptions, and the two report outputs go to the printer. Both are held by reference, so they
 * must outlive this object.
 */
#pragma once

#include "modules/caisse/cash_session_backend.h"

namespace zivora {

// A declaration is enough here, since only a reference is held.
class ClosingReportPrinter;

// The till screens' backend on the repository and the report printer (not owned).
class RepositoryCashSessionBackend final : public CashSessionBackend {
public:
    RepositoryCashSessionBackend(CashSessionRepository& sessions, ClosingReportPrinter& printer)
        : m_sessions(sessions), m_printer(printer) {}

    bool sessionsEnabled() override { return m_sessions.sessionsEnabled(); }
    std::optional<CashSession> currentSession() override { return m_sessions.currentSession(); }
    CashSession openSession(double openingFloat) override {
        return m_sessions.openSession(openingFloat);
    }
    CashMovement addCashMovement(const QString& type, double amount,
                                 const QString& reason) override {
        return m_sessions.addCashMovement(type, amount, reason);
    }
    CashSessionReport closeSession(double countedCash,
                                   const std::map<QString, double>& countedOther) override {
        return m_sessions.closeSession(countedCash, countedOther);
    }
    CashSessionReport report(const QString& sessionId) override {
        return m_sessions.report(sessionId);
    }
    std::vector<CashSession> listSessions(const CashSessionFilter& filter) override {
        return m_sessions.listSessions(filter);
    }
    // Pairs of till id and name, which the sessions screen puts in its till box.
    std::vector<std::pair<QString, QString>> listTills() override { return m_sessions.listTills(); }
    QCoro::Task<void> printReport(CashSessionReport report) override;
    QString saveReportPdf(const CashSessionReport& report) override;

private:
    CashSessionRepository& m_sessions;
    ClosingReportPrinter& m_printer;
};

}  // namespace zivora
