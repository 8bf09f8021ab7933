#pragma once

class QWidget;

namespace zivora::tour {

// A shop that uses cash sessions, in a file of its own: "Caisse 1" open with a
// morning's sales and cash movements, "Caisse 2" not open yet, "Caisse 3" closed
// 250 short.
void seedTillDemo();

// The sale screen with the till: `open` on "Caisse 1", else "Caisse 2" (asking
// for the opening float).
QWidget* makeTillSaleScreen(bool open);
// Over a till sale screen: the cash-out form filled, the closing form with a count
// 250 short, the report of "Caisse 3".
void openCashOutDialog(QWidget* tillScreen);
void openClosingDialog(QWidget* tillScreen);
void openClosedReport(QWidget* tillScreen);
// "Sessions de caisse" of every till.
QWidget* makeCashSessionsScreen();

}  // namespace zivora::tour
