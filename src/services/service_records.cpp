/*
 * Converts an announcement between the service's JSON and this struct: fromJson accepts missing or
 * malformed text and dates, failing only on an id that is not a number, and toJson writes the
 * cached form.
 */
#include "services/service_records.h"

#include "core/errors.h"
#include "services/json_text.h"

namespace zivora {

AppAnnouncementItem AppAnnouncementItem::fromJson(const RowMap& json) {
    AppAnnouncementItem item;
    // An absent or null id leaves 0.
    if (const auto it = json.find("id"); it != json.end() && !it->is_null()) {
        const auto id = jsontext::integralPart(*it);
        if (!id) throw RecordTypeError("id", "a number", it->type_name());
        item.id = *id;
    }
    item.title = jsontext::textOf(json, "title");
    item.body = jsontext::textOf(json, "body");
    const QString published = jsontext::textOf(json, "published_at");
    if (!published.isEmpty()) {
        const QDateTime at = QDateTime::fromString(published, Qt::ISODateWithMs);
        // An unparseable date leaves publishedAt empty rather than failing.
        if (at.isValid()) item.publishedAt = at;
    }
    return item;
}

RowMap AppAnnouncementItem::toJson() const {
    RowMap json = RowMap::object();
    json["id"] = id;
    json["title"] = title.toStdString();
    json["body"] = body.toStdString();
    if (publishedAt)
        json["published_at"] = publishedAt->toString(Qt::ISODateWithMs).toStdString();
    else
        json["published_at"] = nullptr;
    return json;
}

}  // namespace zivora
