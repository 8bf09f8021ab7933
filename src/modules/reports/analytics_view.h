/*
 * Declares the statistics widget. It keeps a shared AnalyticsBackend, the raw field values as
 * AnalyticsViewRules::Inputs, and the last filter and load result as optionals that stay empty
 * until set. Public accessors hand its child widgets and state to outside code. The coroutine
 * slots _reload, _setPeriod and _reset return QCoro tasks that a caller may await or drop. The
 * day-by-day bars are drawn by the DailyBarChart held in m_chart.
 */
#pragma once

#include "modules/reports/analytics_backend.h"
#include "modules/reports/analytics_view_rules.h"

#include <QMap>
#include <QWidget>

#include <memory>
#include <optional>

// Forward declarations are enough here because the class holds only pointers to these Qt widget
// types.
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace zivora {

// A pointer is all this header needs for m_chart and chart().
class DailyBarChart;

// "Statistiques": the figures of a 7, 30 or 90-day period with optional
// filters, a day-by-day bar chart, the best products and credit clients, and
// advice. One load reads everything with one filter.
class AnalyticsView : public QWidget {
    Q_OBJECT
public:
    explicit AnalyticsView(std::shared_ptr<AnalyticsBackend> backend, QWidget* parent = nullptr);
    ~AnalyticsView() override;

    // The explicit values 0, 1 and 2 let a stacked page index be cast straight to this enum, as
    // the sales report screen does with its own body.
    enum class BodyPage { loading = 0, error = 1, content = 2 };
    BodyPage bodyPage() const;

    // Read from the stored inputs, so it is the same number buildFilter turns into a start date;
    // it is kDefaultPeriod (30) until changed.
    int periodDays() const { return m_inputs.periodDays; }
    bool filtersShown() const { return m_filtersShown; }
    bool mayManageProducts() const { return m_mayManage; }
    // Empty until a filter is recorded; the returned reference stays bound to the member, so what
    // it shows can change after a later load.
    const std::optional<AnalyticsFilter>& lastFilter() const { return m_lastFilter; }
    const std::optional<AnalyticsLoad>& result() const { return m_result; }

    // Reached by tests and the screenshot tour.
    QPushButton* periodChip(int days) const { return m_chips.value(days); }
    QPushButton* filtersButton() const { return m_filtersButton; }
    QWidget* filterPanel() const { return m_filterPanel; }
    QComboBox* saleTypeBox() const { return m_saleType; }
    QComboBox* clientBox() const { return m_client; }
    QLineEdit* productField() const { return m_product; }
    QLineEdit* minField() const { return m_min; }
    QLineEdit* maxField() const { return m_max; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* applyButton() const { return m_apply; }
    QToolButton* refreshButton() const { return m_refresh; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* subtitle() const { return m_subtitle; }
    QWidget* results() const { return m_results; }
    DailyBarChart* chart() const { return m_chart; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // Starts a new load with the current values (it replaces a running one).
    QCoro::Task<void> _reload();
    QCoro::Task<void> _setPeriod(int days);
    QCoro::Task<void> _reset();
    void _toggleFilters();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* _buildHeader();
    QWidget* _buildChips();
    QWidget* _buildFilterPanel();
    void _showResult();
    QWidget* _buildFigures(QWidget* parent);
    QWidget* _buildChartPanel(QWidget* parent);
    QWidget* _buildProductsPanel(QWidget* parent);
    QWidget* _buildClientsPanel(QWidget* parent);
    QWidget* _buildInsights(QWidget* parent);
    void _fillClients();
    void _readInputs();
    void _applyWidth();
    QCoro::Task<void> _readRole();

    // Shared ownership, so the backend can outlive this widget while another holder keeps it.
    std::shared_ptr<AnalyticsBackend> m_backend;
    // The fields as typed, not parsed: amounts stay text until AnalyticsViewRules::buildFilter
    // reads them with readAmount, which gives nothing for blank or comma-written text.
    AnalyticsViewRules::Inputs m_inputs;
    std::optional<AnalyticsFilter> m_lastFilter;
    std::optional<AnalyticsLoad> m_result;
    bool m_filtersShown = false;
    bool m_mayManage = false;
    int m_generation = 0;
    int m_layoutClass = -1;

    QStackedWidget* m_body = nullptr;
    QLabel* m_error = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_refresh = nullptr;
    // Period chips keyed by their day count, read back through periodChip().
    QMap<int, QPushButton*> m_chips;
    QPushButton* m_filtersButton = nullptr;
    QWidget* m_filterPanel = nullptr;
    QList<QWidget*> m_filterGroups;
    QComboBox* m_saleType = nullptr;
    QComboBox* m_client = nullptr;
    QLineEdit* m_product = nullptr;
    QLineEdit* m_min = nullptr;
    QLineEdit* m_max = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_apply = nullptr;
    QWidget* m_results = nullptr;
    DailyBarChart* m_chart = nullptr;
};

}  // namespace zivora
