/*
 * Keeps a change counter per family in the database and wakes the callers waiting for it to move.
 * A write raises the counter with note_change, which also queues a PostgreSQL notification and
 * adds the change to the request's list. ChangeHub::publish then compares the counter with the
 * latest one the hub has seen and runs the wakes of the waits that are behind it. On PostgreSQL a
 * listener thread feeds notifications into the same publish, so one change may arrive twice and
 * the second arrival is dropped. The hub's maps share one mutex, which is released before a wake
 * runs.
 */
#include "changes.h"

#include "db.h"
#include "domain.h"

#include "storage.h"

#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>

namespace service {

namespace {

bool on_postgres(Context &ctx)
{
    return ctx.db.connection().driverName() == QLatin1String("QPSQL");
}

} // namespace

// RETURNING reads the new value in the statement that raises it, so no other writer can get in
// between. With family 12 at counter 7, the row becomes 8, the payload is "12:8" and the answer is
// 8.
Outcome<qint64> note_change(Context &ctx, qint64 family_id)
{
    auto bumped = ctx.db.run("UPDATE families SET change_counter = change_counter + 1 WHERE id = ? RETURNING change_counter",
                             {family_id});
    if (!bumped)
        return bumped.error();
    // A family deleted under the request: nothing left to tell anyone.
    if (!bumped->next())
        return qint64(0);
    const qint64 counter = bumped->value(0).toLongLong();
    // The value has to be read before this, because finish() drops the result; it frees the
    // statement before the next one runs on the connection.
    bumped->finish();
    if (on_postgres(ctx)) {
        // pg_notify is used because the plain NOTIFY statement takes no bound parameters. The
        // listener parses this payload, so both ends must keep the same format.
        auto sent = ctx.db.run("SELECT pg_notify(?, ?)", {QString::fromLatin1(CHANGES_CHANNEL),
                                                          QStringLiteral("%1:%2").arg(family_id).arg(counter)});
        if (!sent)
            return sent.error();
    }
    if (ctx.changes)
        ctx.changes->push_back(FamilyChange{family_id, counter});
    return counter;
}

// Assigning the counter to itself is still an update, which makes the database take the write
// lock. A family that no longer exists matches no row and still answers Done.
Outcome<Done> lock_family(Context &ctx, qint64 family_id)
{
    auto locked = ctx.db.change("UPDATE families SET change_counter = change_counter WHERE id = ?", {family_id});
    if (!locked)
        return locked.error();
    return Done{};
}

Outcome<std::optional<qint64>> change_counter(Context &ctx, qint64 family_id)
{
    auto query = ctx.db.run("SELECT change_counter FROM families WHERE id = ?", {family_id});
    if (!query)
        return query.error();
    if (!query->next())
        return std::optional<qint64>();
    return std::optional<qint64>(query->value(0).toLongLong());
}

// PostgreSQL: a connection of its own, on a thread of its own with an
// event loop (the driver reports notifications through a socket
// notifier), LISTENing on CHANGES_CHANNEL and feeding what other
// instances commit into the hub. A lost connection is noticed by a
// periodic probe and opened again; meanwhile waiters fall back to the end
// of their wait, when they read the counter from the database anyway.
struct ChangeHub::Listener {
    // The thread starts in the body, when all members it uses are initialised. The wait ends after
    // the first attempt even if that failed, so an unreachable database does not block here for
    // good.
    Listener(ChangeHub &hub, DatabaseConfig config) : _hub(hub), _config(std::move(config))
    {
        _thread.reset(QThread::create([this] { run(); }));
        _thread->start();
        // A server answers only once it listens, so no change committed
        // after its start goes unheard.
        std::unique_lock lock(_mutex);
        _ready.wait(lock, [this] { return _first_attempt_done; });
    }

    ~Listener()
    {
        {
            // Holding the mutex keeps the loop alive while quit is posted, since run() clears
            // _loop under it before the loop is destroyed. The call is queued because a direct
            // quit before exec() has begun would be lost.
            std::lock_guard lock(_mutex);
            _stopping = true;
            if (_loop)
                QMetaObject::invokeMethod(_loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
        // run() uses the members and the hub, so the thread must have ended before either goes
        // away.
        _thread->wait();
    }

private:
    static constexpr int PROBE_MS = 1000;

    // The connection, timer and loop are all made here because a Qt SQL connection may only be
    // used on the thread that opened it.
    void run()
    {
        // Connection names are global to the process, so each listener takes its own number.
        static std::atomic<int> listeners{0};
        const QString name = QStringLiteral("zelmora-changes-listener-%1").arg(listeners.fetch_add(1));
        const auto storage = make_storage(_config);
        {
            QEventLoop loop;
            QTimer probe;
            bool subscribed = false;
            // Serves as first attempt, probe and retry. Each early return after a failure leaves
            // `subscribed` false, so the next timeout tries again.
            const auto connect_and_listen = [&] {
                QSqlDatabase db = QSqlDatabase::database(name, false);
                if (subscribed) {
                    QSqlQuery ping(db);
                    if (ping.exec(QStringLiteral("SELECT 1")))
                        return;
                    std::fprintf(stderr, "changes listener: connection lost, opening again\n");
                    db.close();
                    subscribed = false;
                }
                if (!db.isValid() || !db.isOpen()) {
                    if (db.isValid()) {
                        // removeDatabase needs every handle to the connection gone, so this one is
                        // emptied first.
                        db = QSqlDatabase();
                        QSqlDatabase::removeDatabase(name);
                    }
                    if (const QString error = storage->open(name); !error.isEmpty())
                        return;
                    db = QSqlDatabase::database(name, false);
                }
                QSqlDriver *driver = db.driver();
                // On failure the connection stays open, and the next probe subscribes on it
                // without opening it again. The handler is connected only after success, so a
                // driver never gets it twice.
                if (!driver->subscribeToNotification(QString::fromLatin1(CHANGES_CHANNEL)))
                    return;
                QObject::connect(driver, &QSqlDriver::notification, &loop,
                                 [this](const QString &, QSqlDriver::NotificationSource, const QVariant &payload) {
                                     const QStringList parts = payload.toString().split(QLatin1Char(':'));
                                     bool family_ok = false, counter_ok = false;
                                     // Only two numbers are accepted: "12:8" publishes counter 8
                                     // for family 12, while "12" or "12:x" is ignored.
                                     if (parts.size() != 2)
                                         return;
                                     const qint64 family = parts[0].toLongLong(&family_ok);
                                     const qint64 counter = parts[1].toLongLong(&counter_ok);
                                     if (family_ok && counter_ok)
                                         _hub.publish(family, counter);
                                 });
                subscribed = true;
            };
            QObject::connect(&probe, &QTimer::timeout, &loop, connect_and_listen);
            probe.start(PROBE_MS);
            connect_and_listen();
            {
                // The flag and _loop are set under one lock, so once the constructor returns the
                // destructor finds a loop to quit.
                std::lock_guard lock(_mutex);
                _first_attempt_done = true;
                _ready.notify_all();
                if (_stopping)
                    return cleanup(name);
                _loop = &loop;
            }
            loop.exec();
            std::lock_guard lock(_mutex);
            _loop = nullptr;
        }
        cleanup(name);
    }

    static void cleanup(const QString &name)
    {
        {
            // The inner scope ends this handle before the connection is removed by name.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    ChangeHub &_hub;
    const DatabaseConfig _config;
    std::unique_ptr<QThread> _thread;
    std::mutex _mutex;
    std::condition_variable _ready;
    bool _first_attempt_done = false;
    QEventLoop *_loop = nullptr;
    bool _stopping = false;
};

// The map holds weak pointers, so a hub lives only as long as somebody uses it. The lock is kept
// while a listener starts, so simultaneous first calls for one database get the same hub.
std::shared_ptr<ChangeHub> ChangeHub::for_database(const QString &database)
{
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<ChangeHub>> hubs;
    std::lock_guard lock(mutex);
    std::weak_ptr<ChangeHub> &slot = hubs[database];
    if (auto hub = slot.lock())
        return hub;
    std::shared_ptr<ChangeHub> hub(new ChangeHub);
    if (const auto config = parse_database(database); config && config->kind == BackendKind::postgres)
        hub->_listener = std::make_unique<Listener>(*hub, *config);
    slot = hub;
    return hub;
}

// Defined where Listener is a complete type. _listener is the hub's last member and so is
// destroyed first, which ends its thread while the maps still exist.
ChangeHub::~ChangeHub() = default;

void ChangeHub::publish(qint64 family_id, qint64 counter)
{
    std::vector<Wake> woken;
    {
        std::lock_guard lock(_mutex);
        // An unseen family starts at 0. After 8 has been published, a late 7 or a second 8 stops
        // at the check below, as the waits it could serve were already woken.
        qint64 &latest = _latest[family_id];
        if (counter <= latest)
            return;
        latest = counter;
        const auto found = _subscriptions.find(family_id);
        if (found != _subscriptions.end()) {
            std::vector<Subscription> &list = found->second;
            // Waits that already knew this counter stay (they cannot: a
            // waiter's `since` is at most the latest, but be exact).
            auto keep = std::partition(list.begin(), list.end(), [counter](const Subscription &s) { return s.since >= counter; });
            for (auto it = keep; it != list.end(); ++it) {
                _ticket_family.erase(it->ticket);
                woken.push_back(std::move(it->wake));
            }
            list.erase(keep, list.end());
            if (list.empty())
                _subscriptions.erase(found);
        }
    }
    // The mutex is not recursive, so a wake that subscribes again would deadlock if it ran under
    // the lock.
    for (Wake &wake : woken)
        wake();
}

// The check and the insertion share one lock, so a publish cannot slip between them unnoticed.
// With latest at 6, a wait since 5 wakes at once and is never stored, while a wait since 6 is
// stored.
ChangeHub::Ticket ChangeHub::subscribe(qint64 family_id, qint64 since, Wake wake)
{
    Ticket ticket = 0;
    {
        std::lock_guard lock(_mutex);
        ticket = _next_ticket++;
        const auto latest = _latest.find(family_id);
        if (latest == _latest.end() || latest->second <= since) {
            _subscriptions[family_id].push_back(Subscription{ticket, since, std::move(wake)});
            _ticket_family.emplace(ticket, family_id);
            return ticket;
        }
    }
    // This wake runs on the calling thread before the caller has its ticket, so it must not depend
    // on the ticket.
    wake();
    return ticket;
}

// The ticket map decides between a timeout and a wake: whichever removes the ticket under the lock
// wins. True means the wake will not run.
bool ChangeHub::unsubscribe(Ticket ticket)
{
    std::lock_guard lock(_mutex);
    const auto family = _ticket_family.find(ticket);
    if (family == _ticket_family.end())
        return false;
    const auto found = _subscriptions.find(family->second);
    _ticket_family.erase(family);
    if (found == _subscriptions.end())
        return false;
    std::vector<Subscription> &list = found->second;
    list.erase(std::remove_if(list.begin(), list.end(), [ticket](const Subscription &s) { return s.ticket == ticket; }),
               list.end());
    if (list.empty())
        _subscriptions.erase(found);
    return true;
}

// The latest counters are kept and the hub stays open, so a wait subscribed afterwards is stored
// as usual.
void ChangeHub::wake_all()
{
    std::vector<Wake> woken;
    {
        std::lock_guard lock(_mutex);
        for (auto &[family, list] : _subscriptions) {
            for (Subscription &subscription : list)
                woken.push_back(std::move(subscription.wake));
        }
        _subscriptions.clear();
        _ticket_family.clear();
    }
    for (Wake &wake : woken)
        wake();
}

size_t ChangeHub::subscribed() const
{
    std::lock_guard lock(_mutex);
    return _ticket_family.size();
}

} // namespace service
