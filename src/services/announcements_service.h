#pragma once

#include "services/service_client.h"
#include "services/service_records.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <vector>

namespace zivora {

class PreferenceStore;

// Announcements published by the service, with the last good list kept in the
// preference store for offline use and the highest id the user has seen.
// Never reports a failure: whenever the service cannot be used the cached list
// stands in. An instance must outlive the tasks it starts.
class AnnouncementsService {
public:
    // Neither is owned; both must outlive the service.
    AnnouncementsService(PreferenceStore& preferences, ServiceClient& client);

    QCoro::Task<std::vector<AppAnnouncementItem>> fetchAnnouncements();

    // Items whose id is above the stored last-seen id.
    int unreadCount(const std::vector<AppAnnouncementItem>& items) const;
    // Stores the highest id of the list (even when lower than before); an empty
    // list changes nothing.
    void markAllSeen(const std::vector<AppAnnouncementItem>& items);

    static constexpr std::chrono::milliseconds kRequestLimit{20'000};

private:
    std::vector<AppAnnouncementItem> _readCache() const;
    void _writeCache(const std::vector<AppAnnouncementItem>& items);

    PreferenceStore& m_preferences;
    ServiceClient& m_client;
};

}  // namespace zivora
