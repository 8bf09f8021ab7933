#pragma once

#include <QFlags>
#include <QObject>

namespace zivora {

// What a committed write changed, for screens that show that data.
enum class DataChange {
    sales = 1,
    products = 2,  // products and their stock
    clients = 4,
    suppliers = 8,
    debts = 16,
};
Q_DECLARE_FLAGS(DataChanges, DataChange)

// Tells whoever shows data that it changed. Writes report through UnitOfWork,
// which calls notify() only once its transaction has committed: a screen that
// reloads on the signal never sees a write that is later rolled back.
class ChangeNotices : public QObject {
    Q_OBJECT

public:
    explicit ChangeNotices(QObject* parent = nullptr);

    // Emits changed(what) unless `what` is empty.
    void notify(DataChanges what);

Q_SIGNALS:
    void changed(zivora::DataChanges what);
};

}  // namespace zivora

Q_DECLARE_OPERATORS_FOR_FLAGS(zivora::DataChanges)
