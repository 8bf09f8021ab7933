#pragma once

#include "services/receipt_records.h"
#include "services/thermal_print_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace zivora {

// What the company information screen asks of the receipt settings.
class CompanyInfoBackend {
public:
    virtual ~CompanyInfoBackend() = default;
    virtual QCoro::Task<ReceiptPrintSettings> getReceiptSettings() = 0;
    virtual QCoro::Task<void> saveReceiptSettings(ReceiptPrintSettings values) = 0;
    // Where a chosen logo is copied ("receipt_assets" under the documents folder).
    virtual QString logoFolder() = 0;
};

class ServiceCompanyInfoBackend : public CompanyInfoBackend {
public:
    explicit ServiceCompanyInfoBackend(PreferenceStore& preferences);  // not owned
    QCoro::Task<ReceiptPrintSettings> getReceiptSettings() override;
    QCoro::Task<void> saveReceiptSettings(ReceiptPrintSettings values) override;
    QString logoFolder() override;

private:
    ThermalPrintService m_thermal;
};

// Copies the chosen image to "receipt_logo" + its extension (".png" without one)
// in `folder`, created when missing, replacing an earlier copy. Returns the copy's
// full path; throws AppException when the copy cannot be made.
QString copyReceiptLogo(const QString& chosenFile, const QString& folder);

}  // namespace zivora
