#pragma once

#include "data/database/change_notices.h"

#include <QObject>

#include <functional>
#include <vector>

namespace zivora::testing {

// Every change notice emitted while it lives, in order. `probe`, when set, runs
// inside the slot, to look at the database at the moment of the notice.
class NoticeLog {
public:
    explicit NoticeLog(ChangeNotices& notices, std::function<void()> probe = {})
        : m_probe(std::move(probe)) {
        m_connection =
            QObject::connect(&notices, &ChangeNotices::changed, [this](DataChanges what) {
                seen.push_back(what);
                if (m_probe) m_probe();
            });
    }
    ~NoticeLog() { QObject::disconnect(m_connection); }
    NoticeLog(const NoticeLog&) = delete;
    NoticeLog& operator=(const NoticeLog&) = delete;

    std::vector<DataChanges> seen;

private:
    std::function<void()> m_probe;
    QMetaObject::Connection m_connection;
};

}  // namespace zivora::testing
