#pragma once

#include "data/models/sale_payment.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace zivora {

class PreferenceStore;

// A cash drawer plugged into the network receipt printer's drawer port: the printer
// sends it a pulse (ESC p) and the drawer springs open.
struct CashDrawerSettings {
    bool enabled = false;
    int pin = 2;  // the connector's pin the drawer's solenoid is wired to: 2 or 5
};

namespace cash_drawer {

inline constexpr int kPins[] = {2, 5};

// ESC p m t1 t2: m picks the pin (0 for pin 2, 1 for pin 5), then 50 ms of current
// and 500 ms of rest, in the 2 ms units of the command; what drawers expect.
QByteArray pulse(int pin);

// Whether a recorded sale opens the drawer: money was put in it. A cash sale paid
// in cash (the method a cash sale has when none is named), or whose payment lines
// hold a cash line of some amount. Never a credit sale, nor one paid only by
// MonCash, NatCash, bank or another method.
bool saleHasCashPart(bool credit, const std::optional<QString>& paymentMethod,
                     const std::vector<SalePaymentSplit>& payments);

CashDrawerSettings read(const PreferenceStore& preferences);
// A pin other than 2 or 5 is stored as 2.
void save(PreferenceStore& preferences, const CashDrawerSettings& settings);

// "Le tiroir-caisse n’a pas pu être ouvert : …" with the printer's own reason.
QString notOpenedMessage(const QString& reason);

}  // namespace cash_drawer

}  // namespace zivora
