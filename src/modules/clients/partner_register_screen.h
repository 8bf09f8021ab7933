#pragma once

#include "modules/clients/card_list.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace zivora {

// The words of a register: clients and suppliers share one screen.
struct PartnerTexts {
    QString title;             // "Clients"
    QString nameLabel;         // "Nom client"
    QString nameIcon;          // "person"
    QString addLabel;          // "Ajouter client"
    QString emptyText;         // "Aucun client."
    QString cardIcon;          // "person"
    double tabletRatio;        // width-to-height of a card in the tablet grid
    QString extraColumn = {};  // a third column of the table ("PLAFOND"), none when empty
};

// A register with a quick add form: a table on desktop, a two-column grid of
// cards on tablets, one column on phones.
class PartnerRegisterScreen : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, empty, list };

    PartnerRegisterScreen(PartnerTexts texts, bool pushed, QWidget* parent = nullptr);

    State state() const { return m_state; }
    bool showsTable() const;
    int cardColumns() const { return m_cards->columns(); }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    // The register's own third field (the clients' credit limit), when it has one.
    QLineEdit* extraField() const { return m_extra; }
    QPushButton* addButton() const { return m_add; }
    QTableView* table() const { return m_table; }
    CardListView* cards() const { return m_cards; }
    CardListModel* model() const { return m_model; }

    void _addPartner();

public Q_SLOTS:
    void reload();

protected:
    // Starts loading; called by the subclass once it is built.
    void _start();
    // The row of the title, where a subclass adds its own actions at the end.
    QHBoxLayout* _headerRow() const { return m_headerRow; }
    virtual QCoro::Task<std::vector<CardItem>> _list() = 0;
    virtual void _add(const QString& name, const QString& phone) = 0;
    virtual void _requestSync() = 0;
    // A third, optional field of the add form, hidden until shown.
    QLineEdit* _addExtraField(const QString& objectName, const QString& label, const QString& icon);
    void _showExtraField(bool shown);
    // A row's card button or a double click on its table row.
    virtual void _rowChosen(int row) { (void)row; }
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildForm();
    void _buildList();
    void _applyLayout();
    QCoro::Task<void> _load();

    PartnerTexts m_texts;
    bool m_pushed;
    State m_state = State::loading;
    int m_generation = 0;
    int m_layoutClass = -1;

    QWidget* m_column = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    QWidget* m_formCard = nullptr;
    QGridLayout* m_formGrid = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_extra = nullptr;
    QPushButton* m_add = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_empty = nullptr;
    QTableView* m_table = nullptr;
    CardListView* m_cards = nullptr;
    CardListModel* m_model = nullptr;
};

}  // namespace zivora
