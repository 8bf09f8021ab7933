/*
 * The printer screen's fixed texts and field parsing, with no widget state of their own.
 */
#include "modules/printer/printer_settings_form.h"

namespace zivora {

// This order is the order of the combo box; the screen stores each mode's integer value as the
// item data.
QList<std::pair<ThermalPrintMode, QString>> PrinterSettingsForm::modeChoices() {
    return {{ThermalPrintMode::automatic, QStringLiteral("Automatique (recommandé)")},
            {ThermalPrintMode::bluetooth, QStringLiteral("Bluetooth")},
            {ThermalPrintMode::network, QStringLiteral("Réseau (Wi\u2011Fi ESC/POS)")}};
}

// " 9100 " gives 9100; "" or "abc" gives the default port. No range is checked, so "70000" gives
// 70000.
int PrinterSettingsForm::readPort(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : NetworkThermalPrintService::defaultPort;
}

// Both false gives "Configuré : — BT · — Réseau".
QString PrinterSettingsForm::statusLine(bool bluetoothSaved, bool networkSaved) {
    return QStringLiteral("Configuré : ") +
           (bluetoothSaved ? QStringLiteral("BT") : QStringLiteral("— BT")) +
           QStringLiteral(" · ") +
           (networkSaved ? QStringLiteral("Réseau") : QStringLiteral("— Réseau"));
}

QString PrinterSettingsForm::savedMessage(const QString& host, int port) {
    if (host.isEmpty()) return QStringLiteral("Imprimante réseau effacée.");
    return QStringLiteral("Imprimante réseau enregistrée : ") + host + QStringLiteral(":") +
           QString::number(port);
}

QString PrinterSettingsForm::emptyHostMessage() {
    return QStringLiteral("Indiquez l’adresse IP de l’imprimante.");
}

QString PrinterSettingsForm::bluetoothMessage() {
    return QStringLiteral(
        "Bluetooth thermique : Android uniquement.\nSur ordinateur, configurez une imprimante "
        "réseau ci\u2011dessus, ou utilisez l’impression PDF après une vente.");
}

}  // namespace zivora
