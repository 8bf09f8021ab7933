#pragma once

#include "data/models/models.h"

#include <QAbstractListModel>

#include <vector>

namespace zivora {

// The loaded pages of the history, in query order. Cards are painted by a
// delegate, so a long history costs one row of data per sale, no widgets.
class SalesHistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        typeLabelRole = Qt::UserRole + 1,
        dateRole,
        statusRole,    // refund state or "Payé par : ..."; may be empty
        clientRole,    // may be empty
        totalRole,     // currency text
        balanceRole,   // "Solde restant: ..."; may be empty
        refundedRole,  // bool: any refund
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void reset(std::vector<SaleWithClient> rows);
    void append(std::vector<SaleWithClient> rows);
    const SaleWithClient& at(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    int size() const { return static_cast<int>(m_rows.size()); }

private:
    std::vector<SaleWithClient> m_rows;
};

}  // namespace zivora
