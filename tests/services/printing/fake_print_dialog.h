#pragma once

#include "services/receipt_print_dialog.h"

#include <QList>

namespace zivora::testing {

// Stands in for the system print dialog: keeps each job and closes at once.
class FakePrintDialog : public ReceiptPrintDialog {
public:
    QCoro::Task<> show(ReceiptPrintJob job) override {
        jobs.append(std::move(job));
        co_return;
    }
    QList<ReceiptPrintJob> jobs;
};

}  // namespace zivora::testing
