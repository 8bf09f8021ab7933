#pragma once

#include <QAbstractTableModel>
#include <QListView>
#include <QStringList>
#include <QStyledItemDelegate>

#include <vector>

namespace zivora {

// One card of the client and supplier lists: an icon, a bold title, a few lines,
// and at the bottom right either a button or a word in green.
struct CardItem {
    QString id;
    QString icon;
    QString title;
    QStringList lines;
    QString button;      // a "Payer" button when set
    QString buttonIcon;  // its icon
    QString settled;     // the green word shown when there is no button
};

// Cards as rows; column 1 gives the first line, so a table can show name and phone.
class CardListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1 };
    explicit CardListModel(QStringList headers, QObject* parent = nullptr);

    void setItems(std::vector<CardItem> items);
    const CardItem& item(int row) const { return m_items[static_cast<size_t>(row)]; }
    int count() const { return static_cast<int>(m_items.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    QStringList m_headers;
    std::vector<CardItem> m_items;
};

// Paints a card and reports clicks on its button.
class CardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Every card takes the grid cell the view gives it.
    void setCardSize(QSize size) { m_size = size; }
    // The height a card's content needs.
    static int contentHeight(const CardItem& item);
    // The height a card `cardWidth` wide needs so that its title, its lines and its
    // button or green word all show, none drawn over another.
    static int neededHeight(const CardItem& item, int cardWidth);
    // Where the button of a card drawn in `cardRect` is.
    static QRect buttonRect(const QRect& cardRect, const QString& label);

Q_SIGNALS:
    void buttonClicked(int row);

private:
    QSize m_size;
};

// Cards in one column or in a grid of `columns` with a width-to-height ratio.
class CardListView : public QListView {
    Q_OBJECT
public:
    explicit CardListView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    void setGrid(int columns, double ratio, int minHeight, int spacing);
    CardDelegate* cardDelegate() const { return m_delegate; }
    int columns() const { return m_columns; }
    QSize cardSize() const { return m_cardSize; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _applyGrid();
    CardDelegate* m_delegate;
    int m_columns = 1;
    double m_ratio = 3.4;
    int m_minHeight = 64;
    int m_spacing = 10;
    QSize m_cardSize;
};

}  // namespace zivora
