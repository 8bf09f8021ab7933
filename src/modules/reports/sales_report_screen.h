/*
 * Declares the report screen widget, which holds a shared SalesReportBackend and keeps the chosen
 * preset, period and type filter as plain members alongside the loaded sales and period profit.
 * Private helpers build the page as figures, filters, summary and details sections, and a stacked
 * body switches among loading, error and content pages. Coroutine methods drive loading and every
 * filter change. The range picker comes from outside through setRangePicker, so the screen has no
 * picker until one is set. Accessors expose inner widgets and state for inspection.
 */
#pragma once

#include "modules/reports/sales_report_backend.h"
#include "modules/reports/sales_report_rules.h"

#include <QHash>
#include <QMap>
#include <QWidget>

#include <functional>
#include <memory>

// Forward declarations are enough here because the class only stores pointers to these widgets.
class QButtonGroup;
class QGridLayout;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace zivora {

// Only a pointer to the model is held, so its definition stays out of this header.
class SalesReportModel;

// "Rapport": the live figures, then the sales of a chosen period and type with
// their count, sums and (for managers) profits.
class SalesReportScreen : public QWidget {
    Q_OBJECT
public:
    // Opens the date-range picker at the current period; nothing when cancelled.
    using RangePicker =
        std::function<QCoro::Task<std::optional<ReportPeriod>>(QWidget*, ReportPeriod)>;

    // `pushed`: a page whose top bar already reads "Rapport".
    explicit SalesReportScreen(std::shared_ptr<SalesReportBackend> backend, bool pushed = false,
                               QWidget* parent = nullptr);
    ~SalesReportScreen() override;

    // Replaces any earlier picker; the function is moved in rather than copied.
    void setRangePicker(RangePicker picker) { m_picker = std::move(picker); }

    ReportPreset preset() const { return m_preset; }
    ReportPeriod period() const { return m_period; }
    QString typeFilter() const { return m_type; }
    bool maySeeProfit() const { return m_maySeeProfit; }
    const std::vector<Sale>& sales() const { return m_sales; }
    double periodProfit() const { return m_periodProfit; }
    bool profitsAnswered() const { return m_profitsAnswered; }

    // Reached by tests and the screenshot tour.
    enum class BodyPage { loading = 0, error = 1, content = 2 };
    // The explicit values give each page a fixed integer position.
    BodyPage bodyPage() const;
    QLabel* titleLabel() const { return m_title; }
    QLabel* errorLabel() const { return m_error; }
    // QMap::value returns nullptr for a preset that has no chip, and the hash lookups below do the
    // same for unknown codes or keys.
    QPushButton* presetChip(ReportPreset preset) const { return m_chips.value(preset); }
    QPushButton* typeButton(const QString& code) const { return m_typeButtons.value(code); }
    QLabel* tileValue(const QString& key) const { return m_tiles.value(key); }
    QLabel* summaryValue(const QString& key) const { return m_summary.value(key); }
    QWidget* profitBox() const { return m_profitBox; }
    QLabel* filterPeriodLabel() const { return m_filterPeriod; }
    QLabel* summaryPeriodLabel() const { return m_summaryPeriod; }
    QLabel* countLabel() const { return m_count; }
    QLabel* emptyNotice() const { return m_notice; }
    QListView* listView() const { return m_list; }
    SalesReportModel* model() const { return m_model; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // Figures and sales, as at opening and on F5 / refresh.
    QCoro::Task<void> _loadAll();
    QCoro::Task<void> _setPreset(ReportPreset preset);
    QCoro::Task<void> _setType(QString type);
    QCoro::Task<void> _pickRange();
    QCoro::Task<void> _applyRange(ReportPeriod range);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* _buildContent();
    QWidget* _buildFigures();
    QWidget* _buildFilters();
    QWidget* _buildSummary();
    QWidget* _buildDetails();
    void _layoutTiles();
    QCoro::Task<void> _readRole();
    QCoro::Task<bool> _loadSales();
    QCoro::Task<void> _loadProfits();
    void _showFigures(const DashboardStats& stats);
    void _showSales();
    void _showError(const QString& text);
    void _fitList();

    std::shared_ptr<SalesReportBackend> m_backend;
    RangePicker m_picker;
    // Defaults select today and every type ("ALL") before any user choice.
    ReportPreset m_preset = ReportPreset::today;
    ReportPeriod m_period;
    QString m_type = QStringLiteral("ALL");
    // Both start false until the screen sets them.
    bool m_maySeeProfit = false;
    bool m_roleRead = false;
    std::vector<Sale> m_sales;
    // Stays 0 until a profit result is stored.
    double m_periodProfit = 0;
    bool m_profitsAnswered = false;
    // These counters start at zero.
    int m_salesGeneration = 0;
    int m_loadGeneration = 0;
    int m_tileColumns = 0;

    QLabel* m_title = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_error = nullptr;
    QScrollArea* m_scroll = nullptr;
    QGridLayout* m_tileGrid = nullptr;
    // Tile cards in placement order, separate from the keyed value labels in m_tiles.
    QList<QWidget*> m_tileCards;
    QHash<QString, QLabel*> m_tiles;
    QMap<ReportPreset, QPushButton*> m_chips;
    QHash<QString, QPushButton*> m_typeButtons;
    QHash<QString, QLabel*> m_summary;
    QWidget* m_profitBox = nullptr;
    QLabel* m_filterPeriod = nullptr;
    QLabel* m_summaryPeriod = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_notice = nullptr;
    QListView* m_list = nullptr;
    SalesReportModel* m_model = nullptr;
};

}  // namespace zivora
