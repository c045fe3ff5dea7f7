#pragma once

#include "outcome.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace service {

struct Context;

// A family's change counter moved to `counter` in a transaction of this
// request; published to waiters once the request has succeeded.
struct FamilyChange {
    qint64 family_id = 0;
    qint64 counter = 0;
};

// Bumps the family's change counter inside the caller's transaction and
// answers the new value. Taking the family's row first also orders all
// writers of one family on PostgreSQL, so they cannot deadlock on each
// other's rows. On PostgreSQL the change is also sent with NOTIFY, which
// the database delivers at commit and never for a rollback.
Outcome<qint64> note_change(Context &ctx, qint64 family_id);
// Takes the family's row without changing it: for a transaction that
// decides only later whether it changed anything.
Outcome<Done> lock_family(Context &ctx, qint64 family_id);
// The family's counter; nullopt for a family that no longer exists.
Outcome<std::optional<qint64>> change_counter(Context &ctx, qint64 family_id);

// The NOTIFY channel instances tell each other about changes on.
inline constexpr char CHANGES_CHANNEL[] = "zelmora_changes";

// Where the waiters of /api/changes learn that a family changed. One hub
// per database in the process, so every server instance on the same
// SQLite file wakes every other's waiters; on PostgreSQL a listener
// connection feeds changes made by other processes into it.
class ChangeHub {
public:
    // The hub of `database` (a server's database address), made on first use.
    static std::shared_ptr<ChangeHub> for_database(const QString &database);
    ~ChangeHub();

    ChangeHub(const ChangeHub &) = delete;
    ChangeHub &operator=(const ChangeHub &) = delete;

    // The family's counter is now at least `counter`; wakes its waiters.
    void publish(qint64 family_id, qint64 counter);
    // `wake` runs once, when a counter
    // above `since` is published for the family (at once if one already
    // was), or at wake_all(). It runs on the publishing thread with no lock
    // held and must not block (it hands the request back to a worker).
    // The ticket cancels the wait when it ends otherwise (its time ran out).
    using Wake = std::function<void()>;
    using Ticket = quint64;
    Ticket subscribe(qint64 family_id, qint64 since, Wake wake);
    // False when the wait had already been woken (its wake ran or runs).
    bool unsubscribe(Ticket ticket);
    // Wakes every subscribed wait: the service is stopping.
    void wake_all();
    // Subscribed waits, for tests and metrics.
    size_t subscribed() const;

private:
    ChangeHub() = default;
    struct Listener;
    struct Subscription {
        Ticket ticket;
        qint64 since;
        Wake wake;
    };

    mutable std::mutex _mutex;
    std::unordered_map<qint64, qint64> _latest;
    std::unordered_map<qint64, std::vector<Subscription>> _subscriptions; // by family
    std::unordered_map<Ticket, qint64> _ticket_family;
    Ticket _next_ticket = 1;
    std::unique_ptr<Listener> _listener;
};

} // namespace service
