/*
 * Declares the screen that lists recorded sales and lets the user search them, filter them by sale
 * type, page through them, open a sale's details, reprint it and, with the right role, refund it.
 * The screen holds a shared backend and a list model, plus flags for loading, paging, role-based
 * rights and a refund in progress. Coroutine tasks load the first page, load further pages, read
 * the role, open a sale's details and confirm a refund. Public accessors expose the child widgets
 * and these flags.
 */
#pragma once

#include "modules/ventes/sales_history_backend.h"

#include <QPointer>
#include <QWidget>

#include <memory>

// The widgets are only held through pointers, so forward declarations are enough here and their
// headers stay out of every includer.
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace zivora {

class SaleDetailsSheet;
class SalesHistoryModel;

// The recorded sales, newest first, fifty at a time, with a search, a sale-type
// filter, the details of a sale, its reprint and (for managers) its refund.
class SalesHistoryScreen : public QWidget {
    Q_OBJECT
public:
    // The backend's ownership is shared, so it stays alive at least as long as the screen keeps
    // this pointer.
    explicit SalesHistoryScreen(std::shared_ptr<SalesHistoryBackend> backend,
                                QWidget* parent = nullptr);
    ~SalesHistoryScreen() override;

    // Reached by tests and the screenshot tour.
    QLineEdit* searchField() const { return m_search; }
    QAction* clearAction() const { return m_clear; }
    QToolButton* refreshButton() const { return m_refresh; }
    QComboBox* typeFilter() const { return m_type; }
    QListView* listView() const { return m_list; }
    SalesHistoryModel* model() const { return m_model; }
    QPushButton* loadMoreButton() const { return m_loadMore; }
    QLabel* errorLabel() const { return m_error; }
    QStackedWidget* body() const { return m_body; }
    SaleDetailsSheet* detailsSheet() const;  // the open sheet, or null
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool hasMorePages() const { return m_hasMore; }
    bool showsProfits() const { return m_showProfits; }
    bool mayRefund() const { return m_mayRefund; }
    bool isRefunding() const { return m_refunding; }

    // Body pages.
    enum class BodyPage { loading = 0, error = 1, empty = 2, list = 3 };
    BodyPage bodyPage() const;

    QCoro::Task<void> _loadInitial();
    QCoro::Task<void> _loadMore();
    QCoro::Task<void> _readRole();
    // Reads the sale's lines and payments, then opens the details sheet.
    QCoro::Task<void> _showDetails(int row);
    // The sale is taken by value, so the coroutine frame keeps its own copy across every
    // suspension and does not depend on the caller's object.
    QCoro::Task<void> _confirmRefund(SaleWithClient sale);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _buildHeader();
    QWidget* _buildBody();
    void _updateChrome();
    void _applyPadding();

    std::shared_ptr<SalesHistoryBackend> m_backend;
    SalesHistoryModel* m_model = nullptr;
    QString m_searchText;
    // The type filter starts at "ALL".
    QString m_typeFilter = QStringLiteral("ALL");
    // Starts true, so the screen counts as loading until something clears the flag.
    bool m_loading = true;
    bool m_loadingMore = false;
    // Starts true, so more pages are assumed available until a load says otherwise.
    bool m_hasMore = true;
    // Both rights start false, so nothing role-dependent is allowed until they are set.
    bool m_showProfits = false;
    bool m_mayRefund = false;
    bool m_refunding = false;
    bool m_openingDetails = false;
    int m_loadGeneration = 0;

    QLabel* m_title = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_clear = nullptr;
    QToolButton* m_refresh = nullptr;
    QComboBox* m_type = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_error = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_loadMore = nullptr;
    QWidget* m_footer = nullptr;
    // QPointer turns null once the sheet object is destroyed, so this pointer does not dangle
    // after the sheet closes and is deleted.
    QPointer<SaleDetailsSheet> m_sheet;
};

}  // namespace zivora
