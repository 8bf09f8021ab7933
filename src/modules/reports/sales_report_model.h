#pragma once

#include "data/models/models.h"

#include <QAbstractListModel>
#include <QHash>

#include <vector>

namespace zivora {

// The report's sale rows; painted by a delegate so that a month of a busy shop
// costs no widget per row.
class SalesReportModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        typeLabelRole = Qt::UserRole + 1,
        dateRole,
        totalRole,
        profitRole,          // "Bénéfice : ..."; empty without a profit value
        profitNegativeRole,  // bool
        creditRole,          // bool
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setSales(const std::vector<Sale>* sales);  // not owned; null: none
    void setProfits(QHash<QString, double> profits, bool shown);
    bool showsProfits() const { return m_showProfits; }

private:
    const std::vector<Sale>* m_sales = nullptr;
    QHash<QString, double> m_profits;
    bool m_showProfits = false;
};

}  // namespace zivora
