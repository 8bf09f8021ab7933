/*
 * Emits the changed signal for a set of data changes, skipping empty sets.
 */
#include "data/database/change_notices.h"

namespace zivora {

ChangeNotices::ChangeNotices(QObject* parent) : QObject(parent) {}

void ChangeNotices::notify(DataChanges what) {
    if (what) Q_EMIT changed(what);
}

}  // namespace zivora
