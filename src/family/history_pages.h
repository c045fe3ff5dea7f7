#pragma once

// The pages of one child's history that a screen has loaded from
// /api/history, and the rules that join a new page to them: plain data, so
// both the child's "Мои звёзды" and a parent's view of a child keep their
// list the same way.

#include "family/child_client_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace client {

struct HistoryPages {
    // Whose history: 0 on a child's device, where the service answers with
    // the caller's own.
    qint64 child_id = 0;
    QList<HistoryEntry> entries; // newest first, ids strictly falling
    bool more = false;           // the service holds older entries
    enum class Fetch { Idle, Loading, Failed };
    Fetch fetch = Fetch::Idle;
    QString failure; // the failed page's message, a Russian source text
};

// One page asked for: the child and the id its entries are older than (0
// for the first page).
struct HistoryRequest {
    qint64 child_id = 0;
    qint64 before = 0;
};

// The first page of `child_id`'s history (0: the caller's own).
HistoryPages fresh_history(qint64 child_id);

// The path of a page of at most `limit` entries.
QString history_path(const HistoryRequest &request, int limit);

// Whether the next older page may be asked for: older entries exist and no
// page is on its way. A failed page may be asked for again.
bool can_ask_next(const HistoryPages &pages);

// The request of the next older page, the list marked as loading; nothing
// (the list unchanged) while can_ask_next is false.
std::optional<HistoryRequest> ask_next(HistoryPages &pages);

// Joins the reply of `request` to the list. A reply for a list that moved on
// meanwhile (another child, a first page taken since, a different last
// entry) changes nothing and answers false. Entries without an id or not
// older than the last one kept are dropped, so an overlapping or repeated
// page adds nothing twice; a page that adds nothing ends the list, so a
// service repeating itself cannot make the client ask forever.
bool take_history_page(HistoryPages &pages, const HistoryRequest &request, const QJsonObject &reply);

// Who made an entry happen: the parent named on it, else the child for what
// only a child does without a parent (ordering, and taking an order back),
// else nobody known (""). `child_name` is "" where the reader is the child.
QString history_actor(const HistoryEntry &entry, const QString &child_name);

// Marks the page of `request` as failed with `message`, keeping every entry;
// false (nothing changed) when the list moved on meanwhile.
bool fail_history_page(HistoryPages &pages, const HistoryRequest &request, const QString &message);

} // namespace client
