#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace zivora {

// Shown while the company or the user is blocked: the reason and a retry button.
class CompanyBlockedScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kDefaultReason =
        "Votre entreprise est temporairement bloquee. Contactez votre administrateur.";

    CompanyBlockedScreen(const std::optional<QString>& reason,
                         std::function<QCoro::Task<void>()> retry, QWidget* parent = nullptr);

    void setReason(const std::optional<QString>& reason);
    QString reasonText() const;
    QPushButton* retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QCoro::Task<void>()> m_retryAction;
    QLabel* m_reason;
    QPushButton* m_retry;
};

}  // namespace zivora
