#pragma once

#include "modules/ventes/sale_backend.h"
#include "modules/ventes/sale_draft.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace zivora {

class CartLinesView;
class ScanListener;
class ProductCatalogModel;
class ProductTileDelegate;
class ToggleSwitch;

// The till: build a cart, choose cash or credit, take the payment, record the
// sale, then try a synchronisation and offer the ticket. A three-panel layout on
// desktop (products | cart | payment), one scrolling card elsewhere.
//
// Keyboard on desktop: the search field has focus; Enter adds the first product
// shown, Down goes to the tiles (arrows move, Enter adds), Escape clears the
// search; the selected cart line takes +, - and Delete; Ctrl+Enter or F12 runs
// "Valider vente". A barcode scanner is heard wherever the focus is.
class SaleScreen : public QWidget {
    Q_OBJECT
public:
    // `asShellPage`: the desktop area (own title bar, no back arrow) rather than a
    // page pushed with a back arrow. `openPrinterSettings` opens the printer
    // settings over the current page.
    SaleScreen(std::shared_ptr<SaleBackend> backend, bool asShellPage,
               std::function<void()> openPrinterSettings, QWidget* parent = nullptr);
    ~SaleScreen() override;

    SaleDraft& draft() { return m_draft; }
    bool isDesktopLayout() const { return m_desktop; }
    bool isSubmitting() const { return m_submitting; }

    // Reads the products and clients again; the cart keeps its lines.
    void reloadProducts();
    void reloadClients();

    // Room for the till: a strip above the sale (under the title), and a page shown
    // in place of the sale while set (nullptr: the sale again). Neither is owned
    // until placed.
    void addTopStrip(QWidget* strip);
    void setStandIn(QWidget* page);
    QWidget* standIn() const { return m_standIn; }

    // Reached by tests and the screenshot tour.
    QLineEdit* searchField() const { return m_search; }
    QListView* tileView() const { return m_tiles; }
    ProductCatalogModel* catalog() const { return m_catalog; }
    QLabel* matchCountLabel() const { return m_matchCount; }
    QPushButton* submitButton() const { return m_submit; }
    QComboBox* saleTypeBox() const { return m_saleTypeBox; }
    ToggleSwitch* mixedSwitch() const { return m_mixedSwitch; }
    QComboBox* methodBox() const { return m_methodBox; }
    QLineEdit* cashReceivedField() const { return m_cashField; }
    QLineEdit* referenceField() const { return m_referenceField; }
    QComboBox* clientBox() const { return m_clientBox; }
    QLabel* changeLabel() const { return m_changeLabel; }
    QLabel* runningSumLabel() const { return m_sumLabel; }
    QLabel* totalLabel() const { return m_totalLabel; }
    QList<QLineEdit*> paymentAmountFields() const { return m_amountFields; }
    QPushButton* addProductButton() const { return m_addProductButton; }
    CartLinesView* cartView() const { return m_cart; }

    void addTile(int row);  // a click on the tile at `row`
    // A scanned code: one unit of its product, through the cart's checks, or
    // "Aucun produit pour le code « … »."
    void addScannedCode(const QString& code);
    ScanListener* scanner() const { return m_scanner; }
    QCoro::Task<void> _selectProduct(std::optional<QString> onlyProductId = std::nullopt);
    QCoro::Task<void> _submit();
    // What became of the drawer's pulse that a ticket may carry.
    struct DrawerOutcome {
        bool sent = false;  // with the ticket, to the network printer
        QString failure;    // the ticket that carried it could not be printed
    };
    QCoro::Task<DrawerOutcome> _maybeOfferPrint(EscPosReceiptData receipt);
    // After the ticket: the pulse alone when the ticket did not carry it; a printer
    // off or refusing is said, the sale stays recorded.
    QCoro::Task<void> _openCashDrawer(DrawerOutcome outcome);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _build();
    QWidget* _buildDesktop();
    QWidget* _buildMobile();
    QWidget* _buildProductsPanel();
    QWidget* _buildCartPanel();
    QWidget* _buildPaymentPanel();
    QWidget* _buildSaleTypeFields();
    void _rebuildSaleTypeFields();
    void _connectCart();
    void _refreshCart();
    void _refreshFigures();
    void _refreshTileColumns();
    void _fitPanels();
    void _setSubmitting(bool on);
    void _say(const std::optional<QString>& message);

    std::shared_ptr<SaleBackend> m_backend;
    std::function<void()> m_openPrinterSettings;
    bool m_asShellPage;
    bool m_desktop = false;
    bool m_wide = false;
    bool m_built = false;
    bool m_submitting = false;
    SaleDraft m_draft;
    std::vector<Client> m_clients;
    ScanListener* m_scanner = nullptr;

    QLabel* m_title = nullptr;
    QVBoxLayout* m_outer = nullptr;
    QWidget* m_standIn = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_content = nullptr;
    ProductCatalogModel* m_catalog = nullptr;
    ProductTileDelegate* m_tileDelegate = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_matchCount = nullptr;
    QListView* m_tiles = nullptr;
    QWidget* m_paymentPanel = nullptr;
    QHBoxLayout* m_desktopRow = nullptr;
    QLabel* m_noMatch = nullptr;
    CartLinesView* m_cart = nullptr;
    QPushButton* m_clearCart = nullptr;
    QLabel* m_totalLabel = nullptr;
    QLabel* m_articlesLabel = nullptr;
    QLabel* m_dueLabel = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_addProductButton = nullptr;
    QVBoxLayout* m_saleTypeHost = nullptr;
    QWidget* m_saleTypeFields = nullptr;
    QComboBox* m_saleTypeBox = nullptr;
    ToggleSwitch* m_mixedSwitch = nullptr;
    QComboBox* m_methodBox = nullptr;
    QLineEdit* m_cashField = nullptr;
    QLineEdit* m_referenceField = nullptr;
    QComboBox* m_clientBox = nullptr;
    QLabel* m_changeLabel = nullptr;
    QLabel* m_sumLabel = nullptr;
    QList<QLineEdit*> m_amountFields;
};

}  // namespace zivora
