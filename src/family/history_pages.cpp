/*
 * Pages through a history list by cursor: the id of the last entry kept is the `before` of the
 * next request and also what tells a current reply from a stale one. ask_next moves the list to
 * Loading; the reply then goes to take_history_page or fail_history_page, which match it against
 * the list before changing anything.
 */
#include "family/history_pages.h"

#include "platform/json_util.h"

#include <QJsonArray>

namespace client {

namespace {
qint64 last_id(const HistoryPages &pages)
{
    return pages.entries.isEmpty() ? 0 : pages.entries.last().id;
}

// Whether `request` is the page the list waits for now.
bool awaited(const HistoryPages &pages, const HistoryRequest &request)
{
    if (pages.child_id != request.child_id)
        return false;
    // A first page is taken in any fetch state, even while an older page is loading. Taking it
    // sets Idle, so the older reply is refused unless the same id is asked for again.
    if (request.before == 0)
        return true;
    return pages.fetch == HistoryPages::Fetch::Loading && last_id(pages) == request.before;
}
} // namespace

HistoryPages fresh_history(qint64 child_id)
{
    HistoryPages pages;
    pages.child_id = child_id;
    return pages;
}

QString history_path(const HistoryRequest &request, int limit)
{
    QString path = QStringLiteral("/api/history?limit=%1").arg(limit);
    if (request.child_id > 0)
        path += QStringLiteral("&child_id=%1").arg(request.child_id);
    if (request.before > 0)
        path += QStringLiteral("&before=%1").arg(request.before);
    return path;
}

bool can_ask_next(const HistoryPages &pages)
{
    return pages.more && !pages.entries.isEmpty() && pages.fetch != HistoryPages::Fetch::Loading;
}

std::optional<HistoryRequest> ask_next(HistoryPages &pages)
{
    if (!can_ask_next(pages))
        return std::nullopt;
    pages.fetch = HistoryPages::Fetch::Loading;
    pages.failure.clear();
    return HistoryRequest{pages.child_id, last_id(pages)};
}

bool take_history_page(HistoryPages &pages, const HistoryRequest &request, const QJsonObject &reply)
{
    if (!awaited(pages, request))
        return false;
    if (request.before == 0)
        pages.entries.clear();
    const qsizetype kept = pages.entries.size();
    for (const QJsonValue &value : platform::json::array(reply, QStringLiteral("entries"))) {
        const HistoryEntry entry = read_history_entry(value.toObject());
        const qint64 last = last_id(pages);
        // The last id is read anew for each entry: with 9 and 7 kept, a page of 7, 6, 6, 4 adds 6
        // and 4. In an empty list it is 0, which lifts the upper bound.
        if (entry.id <= 0 || (last > 0 && entry.id >= last))
            continue;
        pages.entries.append(entry);
    }
    pages.more = platform::json::boolean(reply, QStringLiteral("more")) && pages.entries.size() > kept;
    pages.fetch = HistoryPages::Fetch::Idle;
    pages.failure.clear();
    return true;
}

QString history_actor(const HistoryEntry &entry, const QString &child_name)
{
    if (!entry.parent_name.isEmpty())
        return entry.parent_name;
    if (entry.kind == QLatin1String("ordered") || entry.kind == QLatin1String("refunded"))
        return child_name;
    return {};
}

bool fail_history_page(HistoryPages &pages, const HistoryRequest &request, const QString &message)
{
    // A failed first page is not recorded here; false leaves it to the caller.
    if (request.before == 0 || !awaited(pages, request))
        return false;
    pages.fetch = HistoryPages::Fetch::Failed;
    pages.failure = message;
    return true;
}

} // namespace client
