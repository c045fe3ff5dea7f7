/*
 * Works out notices from the difference between two dashboards of one sign-in. NoticeTracker keeps
 * the last dashboard and hands it with the new one to parent_notices or child_notices, which index
 * the old state by id, walk the new one and shorten long lists through capped. The baseline then
 * moves on, so a change is reported once. Marks set by withdrawn_here last between calls of take
 * and must be in place before the dashboard that shows the task's return. Reading and writing the
 * per-side choice is separate and shares no state with the tracker.
 */
#include "family/family_notices.h"

#include "platform/json_util.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace client {

namespace json = platform::json;

namespace {

const QString SUBMITTED = QStringLiteral("submitted");
const QString APPROVED = QStringLiteral("approved");
const QString AVAILABLE = QStringLiteral("available");
const QString REQUESTED = QStringLiteral("requested");

qint64 id_of(const QJsonValue &entry)
{
    return json::integer(entry.toObject(), QStringLiteral("id"), 0);
}

// Task statuses by id.
QHash<qint64, QString> task_statuses(const QJsonObject &dashboard)
{
    // If an id occurs twice, the later entry's status wins.
    QHash<qint64, QString> out;
    for (const QJsonValue &task : json::array(dashboard, QStringLiteral("tasks")))
        out.insert(id_of(task), json::str(task.toObject(), QStringLiteral("status")));
    return out;
}

// A list of one kind, or one notice that counts it when it is too long.
// `total` fills the counting notice's body (the approved stars).
QList<Notice> capped(QList<Notice> notices, const QString &count_text, const QString &count_body = {},
                     qint64 total = 0)
{
    // Three notices pass unchanged; four become one whose summary value is 4. An empty list also
    // leaves here, so first() below has an element to read.
    if (notices.size() <= NOTICES_OF_A_KIND)
        return notices;
    Notice counted;
    counted.kind = notices.first().kind;
    counted.summary = count_text;
    counted.summary_values = {notices.size()};
    // Without a counting body, `total` is not used and the notice has a summary alone.
    if (!count_body.isEmpty()) {
        counted.body = count_body;
        counted.body_values = {total};
    }
    return {counted};
}

// The open orders of a child dashboard paid in school stars: cost by order
// (the reward's id where the service names no order).
QHash<qint64, qint64> school_orders(const QJsonObject &dashboard)
{
    QHash<qint64, qint64> out;
    for (const QJsonValue &entry : json::array(dashboard, QStringLiteral("rewards"))) {
        const QJsonObject reward = entry.toObject();
        if (json::str(reward, QStringLiteral("status")) != REQUESTED
            || json::str(reward, QStringLiteral("domain")) != QLatin1String("school"))
            continue;
        const qint64 order = json::integer(reward, QStringLiteral("redemption_id"), 0);
        // The negated reward id keeps the two kinds of key apart: order 7 is stored under 7,
        // reward 7 without an order under -7.
        out.insert(order > 0 ? order : -id_of(reward), json::integer(reward, QStringLiteral("cost"), 0));
    }
    return out;
}

} // namespace

QList<Notice> parent_notices(const QJsonObject &before, const QJsonObject &after)
{
    const QHash<qint64, QString> was = task_statuses(before);
    QList<Notice> submitted;
    for (const QJsonValue &entry : json::array(after, QStringLiteral("tasks"))) {
        const QJsonObject task = entry.toObject();
        // An id missing from `was` gives an empty status, so a task first seen already submitted
        // is announced; child_notices skips unknown tasks instead.
        if (json::str(task, QStringLiteral("status")) != SUBMITTED || was.value(id_of(entry)) == SUBMITTED)
            continue;
        submitted.append({NoticeKind::Submitted, QStringLiteral("%s отправил(а) «%s»"),
                          {json::str(task, QStringLiteral("child_name")), json::str(task, QStringLiteral("title"))},
                          QStringLiteral("Ждёт проверки"), {}});
    }

    // Holds the orders that were open, not all that were listed: one listed before with another
    // status and now requested is announced too.
    QSet<qint64> open_before;
    for (const QJsonValue &entry : json::array(before, QStringLiteral("redemptions"))) {
        if (json::str(entry.toObject(), QStringLiteral("status")) == REQUESTED)
            open_before.insert(id_of(entry));
    }
    QList<Notice> ordered;
    for (const QJsonValue &entry : json::array(after, QStringLiteral("redemptions"))) {
        const QJsonObject order = entry.toObject();
        if (json::str(order, QStringLiteral("status")) != REQUESTED || open_before.contains(id_of(entry)))
            continue;
        ordered.append({NoticeKind::Ordered, QStringLiteral("%s заказал(а) «%s»"),
                        {json::str(order, QStringLiteral("child_name")), json::str(order, QStringLiteral("title"))},
                        QStringLiteral("Ждёт выдачи"), {}});
    }
    // Each kind is capped by itself: five submitted tasks and two orders make one counting notice
    // followed by two single ones.
    return capped(submitted, QStringLiteral("Новых дел на проверке: %d"))
         + capped(ordered, QStringLiteral("Новых заказов: %d"));
}

QList<Notice> child_notices(const QJsonObject &before, const QJsonObject &after, const QSet<qint64> &withdrawn_here)
{
    const QHash<qint64, QString> was = task_statuses(before);
    QList<Notice> approved;
    QList<Notice> returned;
    qint64 approved_points = 0;
    for (const QJsonValue &entry : json::array(after, QStringLiteral("tasks"))) {
        const QJsonObject task = entry.toObject();
        const qint64 id = id_of(entry);
        const auto earlier = was.constFind(id);
        // A task first seen now was never waiting on this screen.
        if (earlier == was.constEnd())
            continue;
        const QString status = json::str(task, QStringLiteral("status"));
        const QString title = json::str(task, QStringLiteral("title"));
        // Any earlier status but approved will do, so a task that went from available straight to
        // approved between two reloads is still announced.
        if (status == APPROVED && *earlier != APPROVED) {
            const qint64 points = json::integer(task, QStringLiteral("points"), 0);
            // Summed for the counting notice: four tasks of 5 points each end as one notice with
            // +20.
            approved_points += points;
            approved.append({NoticeKind::Approved, QStringLiteral("Дело подтверждено: «%s»"), {title},
                             QStringLiteral("Звёзды за дела: +%d"), {points}});
        } else if (status == AVAILABLE && *earlier == SUBMITTED && !withdrawn_here.contains(id)) {
            // A reason of nothing but spaces trims to empty, and the notice then goes out without
            // a body.
            const QString reason = json::str(task, QStringLiteral("reason")).trimmed();
            Notice notice{NoticeKind::Returned, QStringLiteral("Дело вернули: «%s»"), {title}, {}, {}};
            if (!reason.isEmpty()) {
                notice.body = QStringLiteral("Причина: %s");
                notice.body_values = {reason};
            }
            returned.append(notice);
        }
    }

    // Stars the school balance gained beyond what the child's own orders
    // and refunds explain.
    const QHash<qint64, qint64> orders_before = school_orders(before);
    const QHash<qint64, qint64> orders_after = school_orders(after);
    // The raw change of the balance, corrected below for orders. Going from 50 to 45 with a new
    // order of 10 gives -5 + 10 = 5 stars awarded.
    qint64 gained = json::integer(after, QStringLiteral("school_balance"), 0)
                  - json::integer(before, QStringLiteral("school_balance"), 0);
    for (auto it = orders_after.constBegin(); it != orders_after.constEnd(); ++it) {
        if (!orders_before.contains(it.key()))
            gained += it.value();
    }
    // An order that is gone is taken as refunded: from 50 to 60 with an order of 10 gone gives 10
    // - 10 = 0, so nothing is announced. If the balance did not move, the result is -10, which is
    // not announced either.
    for (auto it = orders_before.constBegin(); it != orders_before.constEnd(); ++it) {
        if (!orders_after.contains(it.key()))
            gained -= it.value();
    }
    QList<Notice> stars;
    if (gained > 0)
        stars.append({NoticeKind::SchoolStars, QStringLiteral("Звёзды за учёбу: +%d"), {gained},
                      QStringLiteral("Так держать!"), {}});

    // `stars` holds one notice at most, so it needs no cap.
    return capped(approved, QStringLiteral("Подтверждено дел: %d"), QStringLiteral("Звёзды за дела: +%d"),
                  approved_points)
         + capped(returned, QStringLiteral("Вернули дел: %d")) + stars;
}

QList<Notice> NoticeTracker::take(const QString &token, const QJsonObject &dashboard)
{
    // Without a token nothing is compared and the baseline and marks stay as they were.
    if (token.isEmpty())
        return {};
    // A new sign-in also drops the marks, since they belong to tasks of the one before.
    if (!_last || token != _token) {
        _token = token;
        _last = dashboard;
        _withdrawn.clear();
        return {};
    }
    // Leaves before the marks are pruned, so they outlast a reload that brought nothing new.
    if (dashboard == *_last)
        return {};
    const QList<Notice> notices = _side == NoticeSide::Parent ? parent_notices(*_last, dashboard)
                                                              : child_notices(*_last, dashboard, _withdrawn);
    // Replaced only after the comparison above, which needs the old dashboard.
    _last = dashboard;
    // A mark lasts while the task still shows as sent: an answer that left
    // the service before the withdrawal keeps it for the one after.
    const QHash<qint64, QString> now = task_statuses(dashboard);
    // Say task 12 is withdrawn. A dashboard still showing it as submitted keeps the mark; the next
    // one shows it available, announces nothing and erases the mark. If it is sent again and the
    // parent returns it, that is announced. erase() already gives the next position, so only the
    // other branch advances.
    for (auto it = _withdrawn.begin(); it != _withdrawn.end();) {
        if (now.value(*it) == SUBMITTED)
            ++it;
        else
            it = _withdrawn.erase(it);
    }
    return notices;
}

void NoticeTracker::reset()
{
    _token.clear();
    // The empty baseline makes the next take start over, even for the same token.
    _last.reset();
    _withdrawn.clear();
}

void NoticeTracker::withdrawn_here(qint64 task_id)
{
    _withdrawn.insert(task_id);
}

NoticeChoice read_notice_choice(const QString &file)
{
    NoticeChoice choice;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return choice;
    const auto object = json::parse_object(in.readAll());
    if (!object)
        return choice;
    // Each side has its own default, so a file naming just one of them leaves the other on.
    choice.parent = json::boolean(*object, QStringLiteral("parent"), true);
    choice.child = json::boolean(*object, QStringLiteral("child"), true);
    return choice;
}

bool write_notice_choice(const QString &file, const NoticeChoice &choice)
{
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("parent"), choice.parent},
                                                      {QStringLiteral("child"), choice.child}})
                                .toJson(QJsonDocument::Compact);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // A short write is given up before commit, leaving the earlier choice in the file.
    if (out.write(text) != text.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace client
