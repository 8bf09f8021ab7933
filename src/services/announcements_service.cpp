/*
 * Fetches the service's announcements with the stored bearer token, keeps only well-formed items,
 * and saves them as a JSON string in the preference store. On no token, a non-success status, a
 * wrong shape or any exception, the previously cached list is returned instead. Unread counting
 * compares item ids with a stored last-seen id, which markAllSeen sets to the list's highest id.
 */
#include "services/announcements_service.h"

#include "core/errors.h"
#include "core/logging.h"
#include "data/preferences/preference_keys.h"
#include "data/preferences/preference_store.h"

namespace zivora {

AnnouncementsService::AnnouncementsService(PreferenceStore& preferences, ServiceClient& client)
    : m_preferences(preferences), m_client(client) {}

QCoro::Task<std::vector<AppAnnouncementItem>> AnnouncementsService::fetchAnnouncements() {
    // The cache is read first so that every early return below can hand it back; _readCache
    // catches its own errors and returns an empty list.
    const std::vector<AppAnnouncementItem> cached = _readCache();
    try {
        // Logged out is no failure: the cached list is all there is to show.
        const auto token = co_await m_client.tokens().bearerToken();
        // Without a token, no request is made.
        if (!token || token->isEmpty()) co_return cached;
        const ServiceResponse response =
            co_await m_client.get(QStringLiteral("/api/v1/announcements"), kRequestLimit);
        // A non-success status leaves the cache as it was.
        if (!response.isHttpSuccess()) co_return cached;
        const RowMap json = response.jsonObject();
        std::vector<AppAnnouncementItem> items;
        // An absent or null "announcements" key leaves items empty, and the cache is then
        // overwritten with an empty list; a response of {} therefore clears it.
        if (const auto list = json.find("announcements"); list != json.end() && !list->is_null()) {
            // A value of the wrong type keeps the old cache instead of erasing it.
            if (!list->is_array()) co_return cached;
            for (const RowMap& element : *list) {
                if (!element.is_object()) continue;
                AppAnnouncementItem item = AppAnnouncementItem::fromJson(element);
                // Items with an id of zero or below, or with an empty title, are dropped.
                if (item.id > 0 && !item.title.isEmpty()) items.push_back(std::move(item));
            }
        }
        // The cache is replaced only after the whole list has been read without error.
        _writeCache(items);
        co_return items;
    } catch (...) {
        qCWarning(lcServices).noquote()
            << "announcements not fetched:" << errorText(std::current_exception());
        co_return cached;
    }
}

int AnnouncementsService::unreadCount(const std::vector<AppAnnouncementItem>& items) const {
    if (items.empty()) return 0;
    // A missing preference counts as 0, so every item with a positive id is unread.
    const qint64 lastSeen = m_preferences.getInt(prefkeys::announcementsLastSeenId).value_or(0);
    int count = 0;
    // Worked example: with last-seen 5 and ids 3, 6 and 9, the count is 2.
    for (const auto& item : items)
        if (item.id > lastSeen) ++count;
    return count;
}

void AnnouncementsService::markAllSeen(const std::vector<AppAnnouncementItem>& items) {
    if (items.empty()) return;
    // Starts from the first item rather than 0, so the result is the true maximum of the list
    // whatever the ids are.
    qint64 highest = items.front().id;
    for (const auto& item : items) highest = std::max(highest, item.id);
    m_preferences.setInt(prefkeys::announcementsLastSeenId, highest);
}

std::vector<AppAnnouncementItem> AnnouncementsService::_readCache() const {
    try {
        const auto text = m_preferences.getString(prefkeys::announcementsCacheJson);
        if (!text || text->isEmpty()) return {};
        const RowMap list = RowMap::parse(text->toStdString());
        if (!list.is_array()) return {};
        std::vector<AppAnnouncementItem> items;
        for (const RowMap& element : list) {
            if (!element.is_object()) continue;
            AppAnnouncementItem item = AppAnnouncementItem::fromJson(element);
            // The cache only requires a positive id; titles were already checked before the items
            // were written.
            if (item.id > 0) items.push_back(std::move(item));
        }
        return items;
    } catch (...) {
        qCWarning(lcServices).noquote()
            << "announcements cache unreadable:" << errorText(std::current_exception());
        return {};
    }
}

void AnnouncementsService::_writeCache(const std::vector<AppAnnouncementItem>& items) {
    RowMap list = RowMap::array();
    for (const auto& item : items) list.push_back(item.toJson());
    // The whole list is stored as one JSON text under a single preference key.
    m_preferences.setString(prefkeys::announcementsCacheJson, QString::fromStdString(list.dump()));
}

}  // namespace zivora
