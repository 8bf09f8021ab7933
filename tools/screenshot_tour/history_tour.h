#pragma once

#include <QWidget>

namespace zivora::tour {

// Four months of sales for the history, the report and the analytics view:
// cash and credit, split payments, refunds, clients with balances.
void seedSalesHistoryDemo();

QWidget* makeSalesHistoryScreen();
QWidget* makeSalesReportScreen();
QWidget* makeAnalyticsView();

// Opens the details of the first sale of the history that has payment lines.
void openHistoryDetails(QWidget* historyScreen);
// Starts the refund confirmation of the first sale of the history.
void openRefundConfirmation(QWidget* historyScreen);

}  // namespace zivora::tour
