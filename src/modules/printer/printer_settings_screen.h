#pragma once

#include "modules/printer/printer_settings_backend.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zivora {

class LinearProgress;
class ToggleSwitch;

// "Imprimante": the preferred print mode, the network thermal printer (save,
// test, forget) and the cash drawer on its drawer port. On desktop the Bluetooth part is only an
// explanation.
class PrinterSettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit PrinterSettingsScreen(std::shared_ptr<PrinterSettingsBackend> backend,
                                   bool pushed = false, QWidget* parent = nullptr);
    ~PrinterSettingsScreen() override;

    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    bool isNetworkSaved() const { return m_networkSaved; }
    ThermalPrintMode mode() const { return m_mode; }
    CashDrawerSettings cashDrawer() const { return m_drawer; }

    // Reached by tests and the screenshot tour.
    QComboBox* modeBox() const { return m_modeBox; }
    QLabel* statusLine() const { return m_status; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* testButton() const { return m_test; }
    QPushButton* forgetButton() const { return m_forget; }
    LinearProgress* loadingBar() const { return m_loadingBar; }
    ToggleSwitch* drawerSwitch() const { return m_drawerSwitch; }
    QComboBox* drawerPinBox() const { return m_drawerPin; }
    QPushButton* drawerTestButton() const { return m_drawerTest; }

    QCoro::Task<void> _load();
    QCoro::Task<void> _setMode(ThermalPrintMode mode);
    QCoro::Task<void> _saveNetwork();
    QCoro::Task<void> _testNetwork();
    QCoro::Task<void> _clearNetwork();
    QCoro::Task<void> _saveDrawer(CashDrawerSettings settings);
    QCoro::Task<void> _testDrawer();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _buildModeCard();
    QWidget* _buildNetworkCard();
    QWidget* _buildDrawerCard();
    QWidget* _buildBluetoothPart();
    void _setBusy(bool busy);
    void _refresh();
    // Runs one backend call with the form locked and logs its failure. Answers the
    // failure text (empty on success), or nothing when the screen went away meanwhile;
    // the caller updates its state and then calls _refresh().
    QCoro::Task<std::optional<QString>> _runLocked(const char* what,
                                                   std::function<QCoro::Task<void>()> call);

    std::shared_ptr<PrinterSettingsBackend> m_backend;
    bool m_loading = true;
    bool m_busy = false;
    bool m_bluetoothSaved = false;
    bool m_networkSaved = false;
    ThermalPrintMode m_mode = ThermalPrintMode::automatic;
    CashDrawerSettings m_drawer;

    LinearProgress* m_loadingBar = nullptr;
    QComboBox* m_modeBox = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_wifiIcon = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_forget = nullptr;
    ToggleSwitch* m_drawerSwitch = nullptr;
    QComboBox* m_drawerPin = nullptr;
    QPushButton* m_drawerTest = nullptr;
};

}  // namespace zivora
