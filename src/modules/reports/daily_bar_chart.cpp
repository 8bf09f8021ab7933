/*
 * Draws a daily sales series as fixed-size rounded bars with a day label under each, and shows a
 * date and amount tooltip for the bar under the pointer. setSeries stores the points and their
 * largest total. sizeHint, barRect and barAt all derive positions from the same bar width, gap and
 * margins, so painting and hit-testing agree. A new series or a new height resizes the widget to
 * its hint at once.
 */
#include "modules/reports/daily_bar_chart.h"

#include "modules/reports/analytics_view_rules.h"
#include "modules/ventes/sales_format.h"
#include "shared_ui/fonts.h"
#include "shared_ui/theme.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace zivora {

DailyBarChart::DailyBarChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dailyBarChart"));
    setMouseTracking(true);
    // The Fixed policy makes the widget keep its hint width, so a surrounding scroll area scrolls
    // sideways instead of squeezing the bars.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DailyBarChart::setSeries(std::vector<DailySalesPoint> series) {
    m_series = std::move(series);
    m_largest = 0;
    // m_largest stays 0 for an empty or all-zero series; barHeight then divides by 1.0 instead.
    for (const auto& p : m_series) m_largest = std::max(m_largest, p.totalSales);
    updateGeometry();
    resize(sizeHint());
    update();
}

void DailyBarChart::setChartHeight(int height) {
    // Same height: no relayout or repaint.
    if (height == m_chartHeight) return;
    m_chartHeight = height;
    updateGeometry();
    resize(sizeHint());
    update();
}

QSize DailyBarChart::sizeHint() const {
    const int n = barCount();
    // Example: 30 bars give 30·16 + 29·10 + 8 = 778 pixels wide and 8 + 180 + 22 = 210 high; the
    // zero case avoids a width of −2.
    const int w = n == 0 ? 0 : n * kBarWidth + (n - 1) * kBarGap + 8;
    return {w, kTopMargin + m_chartHeight + kLabelHeight};
}

QRectF DailyBarChart::barRect(int index) const {
    const double h = AnalyticsViewRules::barHeight(m_series[static_cast<size_t>(index)].totalSales,
                                                   m_largest, m_chartHeight);
    // Bars start 4 pixels in and step 26 pixels, so bar 2 starts at x = 56.
    const double x = 4 + index * (kBarWidth + kBarGap);
    const double bottom = kTopMargin + m_chartHeight;
    // Bars grow up from the baseline; a zero day still gets 4% of the height (7.2 pixels at 180),
    // so it stays visible.
    return {x, bottom - h, static_cast<double>(kBarWidth), h};
}

QString DailyBarChart::dayLabel(int index) const {
    return m_series[static_cast<size_t>(index)].day.toString(QStringLiteral("dd"));
}

QString DailyBarChart::tooltip(int index) const {
    const auto& p = m_series[static_cast<size_t>(index)];
    return p.day.toString(QStringLiteral("dd/MM")) + QStringLiteral(" · ") +
           salesformat::money(p.totalSales, 2);
}

int DailyBarChart::barAt(const QPoint& pos) const {
    const int slot = kBarWidth + kBarGap;
    // Shifting by half a gap (5) makes each slot run from 5 pixels before its bar to 5 after it.
    // Example: x = 30 gives 31 / 26 = slot 1, which is the bar starting at 30.
    const int x = pos.x() - 4 + kBarGap / 2;
    if (x < 0) return -1;
    const int index = x / slot;
    // Past the last bar the slot number reaches barCount, which is refused.
    return index < barCount() ? index : -1;
}

void DailyBarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int baseline = kTopMargin + m_chartHeight;
    p.setPen(QColor(theme::kFieldBorder));
    p.drawLine(0, baseline, width(), baseline);
    p.setFont(Fonts::text(11, 500));
    for (int i = 0; i < barCount(); ++i) {
        const QRectF r = barRect(i);
        QPainterPath path;
        path.addRoundedRect(r, 4, 4);
        // Days with zero or negative totals get the pale fill, so they read differently from small
        // positive days.
        const bool empty = m_series[static_cast<size_t>(i)].totalSales <= 0;
        p.fillPath(path, empty ? QColor(0xBFD3F8) : QColor(theme::kPrimary));
        p.setPen(QColor(theme::kTextMuted));
        // The label box is 28 pixels wide, centred on the bar, and sits 2 pixels below the
        // baseline.
        p.drawText(QRectF(r.center().x() - 14, baseline + 2, 28, kLabelHeight - 4), Qt::AlignCenter,
                   dayLabel(i));
    }
}

bool DailyBarChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int i = barAt(help->pos());
        if (i >= 0)
            QToolTip::showText(help->globalPos(), tooltip(i), this);
        else
            QToolTip::hideText();
        // The tooltip event is consumed whether or not a bar is hit, so the base widget adds no
        // tooltip of its own.
        return true;
    }
    return QWidget::event(event);
}

}  // namespace zivora
