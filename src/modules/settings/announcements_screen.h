#pragma once

#include "modules/settings/settings_backend.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace zivora {

// "Nouveautés": the service's announcements, all marked as seen once loaded.
class AnnouncementsScreen : public QWidget {
    Q_OBJECT
public:
    enum class Body { loading, error, empty, list };

    explicit AnnouncementsScreen(std::shared_ptr<AnnouncementsBackend> backend,
                                 QWidget* parent = nullptr);
    ~AnnouncementsScreen() override;

    // The "Actualiser" button, for the top bar of the page that shows the screen.
    QToolButton* refreshButton() const { return m_refresh; }
    QPushButton* retryButton() const { return m_retry; }
    Body body() const;
    bool isLoading() const { return m_loading; }
    const std::vector<AppAnnouncementItem>& items() const { return m_items; }
    QString errorText() const { return m_error; }
    // The date line shown for an item; empty when it has no publication date.
    static QString dateLine(const AppAnnouncementItem& item);

    QCoro::Task<void> _load();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _buildCard(const AppAnnouncementItem& item, QWidget* parent);
    void _showItems();
    void _updateBody();

    std::shared_ptr<AnnouncementsBackend> m_backend;
    bool m_loading = true;
    QString m_error;
    std::vector<AppAnnouncementItem> m_items;

    QToolButton* m_refresh = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_retry = nullptr;
    QVBoxLayout* m_list = nullptr;
};

}  // namespace zivora
