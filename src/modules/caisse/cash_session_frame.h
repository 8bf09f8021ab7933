#pragma once

#include "modules/caisse/cash_session_backend.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zivora {

// The till on the sale screen. With "Gérer les sessions de caisse" on and no
// session open on this till, it offers "Ouvrir la caisse" with the opening float
// in place of the sale; once open, a banner above the sale says who opened it and
// offers the cash in and out and the closing. Sessions off and none open: the sale
// screen as if the till were not there.
class CashSessionFrame : public QObject {
    Q_OBJECT
public:
    // Where the host (the sale screen) shows the till's two pieces.
    struct Placement {
        std::function<void(QWidget*)> addStrip;    // once, above the sale
        std::function<void(QWidget*)> setStandIn;  // in place of the sale; nullptr: the sale
    };
    // A child of `host`, which parents the banner, the opening page and the dialogs.
    CashSessionFrame(std::shared_ptr<CashSessionBackend> backend, QWidget* host,
                     Placement placement);
    ~CashSessionFrame() override;

    // Reads the setting and the open session again (a change notice, a sync).
    void refresh();

    bool isAskingToOpen() const { return m_asking; }
    QWidget* host() const { return m_host; }
    // Reached by tests and the screenshot tour.
    QWidget* openingPage() const { return m_opening; }
    QLineEdit* floatField() const { return m_floatField; }
    QPushButton* openButton() const { return m_openButton; }
    QLabel* openingError() const { return m_openingError; }
    QWidget* banner() const { return m_banner; }
    QLabel* bannerLabel() const { return m_bannerText; }
    QPushButton* cashInButton() const { return m_cashIn; }
    QPushButton* cashOutButton() const { return m_cashOut; }
    QPushButton* closeButton() const { return m_close; }

    QCoro::Task<void> _open();
    QCoro::Task<void> _movement(QString type);
    QCoro::Task<void> _close();
    QCoro::Task<void> _showReport(CashSessionReport report);
    QCoro::Task<void> _printReport(CashSessionReport report);

private:
    QWidget* _buildOpening();
    QWidget* _buildBanner();

    std::shared_ptr<CashSessionBackend> m_backend;
    QWidget* m_host;
    Placement m_placement;
    bool m_asking = false;
    QWidget* m_opening = nullptr;
    QLineEdit* m_floatField = nullptr;
    QPushButton* m_openButton = nullptr;
    QLabel* m_openingError = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QPushButton* m_cashIn = nullptr;
    QPushButton* m_cashOut = nullptr;
    QPushButton* m_close = nullptr;
    bool m_busy = false;
};

}  // namespace zivora
