#pragma once

#include "outcome.h"

#include <QJsonObject>
#include <QString>

namespace service {

struct Caller;
struct Context;

enum class LedgerKind { approved, school_award, ordered, refunded, returned, delivered };

QString ledger_kind_text(LedgerKind kind);

// One event of a child's history. `amount` is what it did to the balance
// of `domain` ("chores" or "school"), 0 for an event that moves no stars.
struct LedgerEntry {
    qint64 family_id = 0;
    qint64 child_id = 0;
    LedgerKind kind = LedgerKind::approved;
    QString title;
    qint64 amount = 0;
    QString domain;
    qint64 parent_id = 0; // 0: no parent acted (the child did, or nobody knows)
    QString reason;       // empty: none
};

// Writes the entry with the balance of its domain as it is now, so it must
// run in the same transaction as the balance change and after it.
Outcome<Done> record(Context &ctx, const LedgerEntry &entry);

struct HistoryQuery {
    qint64 child_id = 0; // 0: the calling child
    qint64 before = 0;   // entry id; 0: from the newest
    int limit = 50;
};

// A page of the child's history, newest first: {"entries": [...], "more": bool}.
// A parent names any child of the family; a child sees only itself.
Outcome<QJsonObject> history(Context &ctx, const Caller &caller, const HistoryQuery &query);

} // namespace service
