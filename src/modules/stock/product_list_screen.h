#pragma once

#include "data/models/models.h"
#include "modules/stock/product_rules.h"
#include "modules/stock/stock_backend.h"

#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace zivora {

class ProductFilterProxy;
class FoldingProductRowDelegate;
class ProductTableDelegate;
class ProductTableModel;

// The catalogue: search, totals, a table from 760 px of width and expandable rows
// below, with edit and stock actions for managers.
class ProductListScreen : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, error, empty, noMatch, list };

    ProductListScreen(std::shared_ptr<StockBackend> backend, std::function<void()> openAddProduct,
                      bool pushed, QWidget* parent = nullptr);
    ~ProductListScreen() override;

    // Reached by tests and the screenshot tour.
    State state() const { return m_state; }
    bool isManager() const { return m_manager; }
    bool showsTable() const;
    QLineEdit* searchField() const { return m_search; }
    QLabel* countChip() const { return m_countChip; }
    QLabel* stockChip() const { return m_stockChip; }
    QLabel* stateLabel() const { return m_stateText; }
    // The products the service refused, with its reasons; hidden when none.
    QLabel* syncRefusalText() const { return m_refusalText; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* emptyAddButton() const { return m_emptyAdd; }
    QPushButton* importButton() const { return m_importButton; }
    QPushButton* emptyImportButton() const { return m_emptyImport; }
    // "Importer des produits", offered to managers once set.
    void setOpenImport(std::function<void()> openImport);
    QTableView* table() const { return m_table; }
    QListView* rows() const { return m_rows; }
    ProductFilterProxy* listed() const { return m_proxy; }
    FoldingProductRowDelegate* rowDelegate() const { return m_rowDelegate; }
    // The actions menu of a listed product (built, not shown).
    QMenu* actionsMenu(int listedRow);

    QCoro::Task<void> _openEditProductDialog(Product product);
    QCoro::Task<void> _openAdjustStockDialog(Product product, bool isEntry);

public Q_SLOTS:
    // Loads the products again (a change notice, F5, coming back from the add form).
    void reload();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QHBoxLayout* _buildHeader();
    void _buildContent();
    void _applyLayout();
    void _setState(State state, const QString& text = QString());
    void _refreshTotals();
    // The refused products above the list, the first few by name.
    void _showRefusals();
    static constexpr int kRefusalsShown = 3;
    void _onSearch(const QString& text);
    void _showActions(int proxyRow, const QPoint& globalPos);
    QCoro::Task<void> _start();
    QCoro::Task<void> _load();
    QCoro::Task<bool> _update(const QString& id, const ProductRules::EditValues& v);
    QCoro::Task<bool> _adjust(const QString& id, qint64 quantity, bool isEntry);

    std::shared_ptr<StockBackend> m_backend;
    std::function<void()> m_openAddProduct;
    std::function<void()> m_openImport;
    bool m_pushed = false;
    bool m_manager = false;
    bool m_desktop = false;
    bool m_started = false;
    bool m_shownOnce = false;
    int m_loadGeneration = 0;
    State m_state = State::loading;

    ProductTableModel* m_model = nullptr;
    ProductFilterProxy* m_proxy = nullptr;
    ProductTableDelegate* m_tableDelegate = nullptr;
    FoldingProductRowDelegate* m_rowDelegate = nullptr;

    QWidget* m_column = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_importButton = nullptr;
    QPushButton* m_emptyImport = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_messagePage = nullptr;
    QLabel* m_stateText = nullptr;
    QPushButton* m_emptyAdd = nullptr;
    QWidget* m_listPage = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_countChip = nullptr;
    QLabel* m_stockChip = nullptr;
    QLabel* m_refusalText = nullptr;
    QLineEdit* m_search = nullptr;
    QStackedWidget* m_views = nullptr;
    QLabel* m_noMatch = nullptr;
    QTableView* m_table = nullptr;
    QListView* m_rows = nullptr;
};

}  // namespace zivora
