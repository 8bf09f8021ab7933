#pragma once

#include "services/network_thermal_print_service.h"

#include <QList>
#include <QString>

#include <utility>

namespace zivora {

// The printer screen's rules that need no pixels: reading the fields, the texts.
class PrinterSettingsForm {
public:
    // The choices of "Priorité", in order.
    static QList<std::pair<ThermalPrintMode, QString>> modeChoices();
    // The port field trimmed and read as a whole number, 9100 when it is not one.
    static int readPort(const QString& text);
    // "Configuré : BT · Réseau", with "— " before what is missing.
    static QString statusLine(bool bluetoothSaved, bool networkSaved);
    static QString savedMessage(const QString& host, int port);
    static QString emptyHostMessage();
    static QString bluetoothMessage();
};

}  // namespace zivora
