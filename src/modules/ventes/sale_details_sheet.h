#pragma once

#include "modules/ventes/sales_history_backend.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;

namespace zivora {

// The details of one sale over the history: refund state, payments, cash and
// change, lines (with profits for managers), reprint and refund. Shows what was
// read when it opened.
class SaleDetailsSheet : public QDialog {
    Q_OBJECT
public:
    SaleDetailsSheet(SaleWithClient sale, SaleDetailsData details, bool showProfits, bool mayRefund,
                     std::shared_ptr<SalesHistoryBackend> backend, QWidget* parent = nullptr);

    const SaleWithClient& sale() const { return m_sale; }
    QPushButton* reprintButton() const { return m_reprint; }
    QPushButton* refundButton() const { return m_refund; }  // null when not offered
    bool isReprinting() const { return m_reprinting; }

    // Prints the receipt again through the print router, without the print dialog.
    QCoro::Task<void> _reprint();

    // Fits the sheet to the window it opens over (at most 85 % of its height).
    void fitTo(const QWidget* window);
    QSize sizeHint() const override { return m_fitted.isValid() ? m_fitted : QDialog::sizeHint(); }

Q_SIGNALS:
    // The manager asked to refund; the sheet closes itself.
    void refundRequested(const SaleWithClient& sale);

private:
    QWidget* _buildContent(const SaleDetailsData& details);
    QWidget* _buildLines(const std::vector<SaleDetailView>& lines);
    void _setReprinting(bool on);

    SaleWithClient m_sale;
    bool m_showProfits;
    bool m_mayRefund;
    std::shared_ptr<SalesHistoryBackend> m_backend;
    SaleDetailsData m_details;
    QWidget* m_content = nullptr;
    QSize m_fitted;
    bool m_reprinting = false;
    QPushButton* m_reprint = nullptr;
    QPushButton* m_refund = nullptr;
};

}  // namespace zivora
