#pragma once

#include "data/models/sale_pricing.h"

#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace zivora {

// The cart's lines: name, "q = amount HTG", then minus, quantity, plus, delete;
// narrower than `kCompactBelow`, the amount and the buttons go under the name.
// A clicked line is selected; the selected line takes +, - and Delete.
class CartLinesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 300;

    explicit CartLinesView(QWidget* parent = nullptr);

    void setLines(const std::vector<PricedSaleLine>& lines);
    int lineCount() const { return m_count; }
    int selectedLine() const { return m_selected; }
    void selectLine(int line);
    // The buttons of a line, for tests.
    QWidget* lineWidget(int line) const;
    bool isCompact() const { return m_compact; }

Q_SIGNALS:
    void incrementRequested(int line);
    void decrementRequested(int line);
    void removeRequested(int line);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildRows();

    std::vector<PricedSaleLine> m_lines;
    bool m_compact = false;
    QVBoxLayout* m_column;
    QLabel* m_empty;
    QList<QWidget*> m_rows;
    int m_count = 0;
    int m_selected = -1;
};

}  // namespace zivora
