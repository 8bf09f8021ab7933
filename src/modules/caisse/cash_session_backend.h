#pragma once

#include "data/repositories/cash_session_repository.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

namespace zivora {

// What the till's screens ask of the shop's data and printers. The application
// gives the repository and the report printer of the composition root; tests give
// the same over a temporary folder, or a fake.
class CashSessionBackend {
public:
    virtual ~CashSessionBackend() = default;

    virtual bool sessionsEnabled() = 0;
    virtual std::optional<CashSession> currentSession() = 0;
    virtual CashSession openSession(double openingFloat) = 0;
    virtual CashMovement addCashMovement(const QString& type, double amount,
                                         const QString& reason) = 0;
    virtual CashSessionReport closeSession(double countedCash,
                                           const std::map<QString, double>& countedOther) = 0;
    virtual CashSessionReport report(const QString& sessionId) = 0;
    virtual std::vector<CashSession> listSessions(const CashSessionFilter& filter) = 0;
    virtual std::vector<std::pair<QString, QString>> listTills() = 0;

    virtual QCoro::Task<void> printReport(CashSessionReport report) = 0;
    // Full path of the written PDF.
    virtual QString saveReportPdf(const CashSessionReport& report) = 0;
};

}  // namespace zivora
