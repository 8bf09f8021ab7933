#pragma once

#include "data/models/analytics_models.h"

#include <QWidget>

#include <vector>

namespace zivora {

// One bar per day, side by side, the day of the month under each; hovering a
// bar tells its date and total. As wide as its bars: put it in a sideways
// scrolling area.
class DailyBarChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarWidth = 16;
    static constexpr int kBarGap = 10;
    static constexpr int kLabelHeight = 22;
    static constexpr int kTopMargin = 8;

    explicit DailyBarChart(QWidget* parent = nullptr);

    void setSeries(std::vector<DailySalesPoint> series);
    void setChartHeight(int height);
    int chartHeight() const { return m_chartHeight; }
    int barCount() const { return static_cast<int>(m_series.size()); }

    // Geometry and texts, reached by tests.
    QRectF barRect(int index) const;
    QString dayLabel(int index) const;   // "dd"
    QString tooltip(int index) const;    // "dd/MM · HTG 1,234.50"
    int barAt(const QPoint& pos) const;  // -1 outside every bar column

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::vector<DailySalesPoint> m_series;
    double m_largest = 0;
    int m_chartHeight = 180;
};

}  // namespace zivora
