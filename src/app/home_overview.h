#pragma once

#include "app/destinations.h"
#include "data/models/models.h"
#include "data/repositories/dashboard_repository.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zivora {

// What the home overview reads.
class HomeOverviewBackend {
public:
    virtual ~HomeOverviewBackend() = default;
    virtual std::optional<QString> companyName() = 0;
    virtual QCoro::Task<DashboardStats> loadStats() = 0;
    // The `count` most recent sales, newest first.
    virtual QCoro::Task<std::vector<Sale>> recentSales(int count) = 0;
};

// Money as the home shell writes it: "HTG 1,234.50", a minus sign before "HTG".
QString homeMoney(double amount);
// "dd MMM, HH:mm" with English month abbreviations, from a stored date text.
QString homeDate(const QString& stored);

// The first page of the shell: welcome header, six figures, quick actions and the
// four most recent sales. It reloads its figures when shown and when told that
// data changed; an answer older than the last reload's is not shown.
class HomeOverview : public QWidget {
    Q_OBJECT
public:
    HomeOverview(std::shared_ptr<HomeOverviewBackend> backend, ShellNavigator* navigator,
                 QWidget* parent = nullptr);

    void reload();
    QString companyTitle() const;
    QStringList tileValues() const;
    QStringList quickActionLabels() const;
    QStringList recentRows() const;  // "label|date|amount"
    bool isDesktopLayout() const { return m_desktop; }
    int statsColumns() const { return m_columns; }
    QPushButton* newSaleButton() const { return m_newSale; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _build();
    QCoro::Task<void> _load();
    void _fillRecent(const std::optional<std::vector<Sale>>& sales);
    void _relayoutTiles();

    std::shared_ptr<HomeOverviewBackend> m_backend;
    ShellNavigator* m_navigator;
    QString m_company;
    bool m_desktop = false;
    bool m_mayManage = false;
    QWidget* m_column = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_newSale = nullptr;
    QGridLayout* m_tilesGrid = nullptr;
    QList<QWidget*> m_tiles;
    QList<QLabel*> m_values;
    QWidget* m_actionsRow = nullptr;
    QVBoxLayout* m_recent = nullptr;
    int m_columns = 0;
    int m_loadGeneration = 0;
};

// The shortcuts grid: every destination as a card.
class ShortcutsView : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsView(ShellNavigator* navigator, QWidget* parent = nullptr);
    QStringList labels() const;
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _layout();
    ShellNavigator* m_navigator;
    QWidget* m_gridHost = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<QWidget*> m_cards;
    bool m_mayManage = false;
    int m_columns = 0;
};

}  // namespace zivora
