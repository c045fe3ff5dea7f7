#pragma once

// What a family client announces on the desktop, worked out from two
// successive dashboards of the same sign-in: for a parent, tasks sent for
// checking and new orders; for a child, tasks approved or sent back and
// school stars awarded. Plain data in, Russian source texts out (the screen
// side translates them when showing), so the rules run without a window.

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <optional>

namespace client {

enum class NoticeSide { Parent, Child };
enum class NoticeKind { Submitted, Ordered, Approved, Returned, SchoolStars };

// One announcement: a summary line and a body, each a Russian source text
// with the values that fill its placeholders (names, titles and numbers
// from the dashboard; never translated).
struct Notice {
    NoticeKind kind = NoticeKind::Submitted;
    QString summary;
    QVariantList summary_values;
    QString body;
    QVariantList body_values;
};

// More announcements of one kind than this from one reload become a single
// one that counts them, so a bulk approval does not fill the desktop.
inline constexpr int NOTICES_OF_A_KIND = 3;

// What a parent learns from `after` compared with `before` (both parent
// dashboards): tasks whose status became "submitted" and orders not there
// before.
QList<Notice> parent_notices(const QJsonObject &before, const QJsonObject &after);

// What a child learns from `after` compared with `before` (both child
// dashboards): tasks that became "approved" (with their points), tasks
// that went from "submitted" back to "available" (with the parent's
// reason, if any) unless their id is in `withdrawn_here` (the child took
// them back itself), and school stars that arrived. School stars show only
// as the school balance, which the child's own orders lower and closed
// orders may refund: an order of school stars that disappeared counts as
// refunded, so a refund is never taken for an award (an award that lands
// beside a delivered order of the same stars may go unannounced).
QList<Notice> child_notices(const QJsonObject &before, const QJsonObject &after, const QSet<qint64> &withdrawn_here);

// Follows one side's dashboards. The first dashboard of a sign-in (a token
// not seen before, or the first after reset) only becomes the baseline, so
// nothing is announced for what happened before the client was looking; a
// dashboard equal to the last one announces nothing, so a reload or a
// rebuild never repeats a notice.
class NoticeTracker {
public:
    explicit NoticeTracker(NoticeSide side) : _side(side) {}

    // `dashboard` of the sign-in `token`, as just received from the service.
    QList<Notice> take(const QString &token, const QJsonObject &dashboard);
    // Forgets the baseline: the next dashboard announces nothing.
    void reset();
    // The child itself took back the task `task_id` (withdraw): its return
    // to "available" is not announced.
    void withdrawn_here(qint64 task_id);

private:
    NoticeSide _side;
    QString _token; // compared only
    std::optional<QJsonObject> _last;
    QSet<qint64> _withdrawn;
};

// The user's choice per side, kept in the per-user data directory.
struct NoticeChoice {
    bool parent = true;
    bool child = true;
    bool on(NoticeSide side) const { return side == NoticeSide::Parent ? parent : child; }
    void set(NoticeSide side, bool on) { (side == NoticeSide::Parent ? parent : child) = on; }
};
// The choice in `file`; both on when the file is missing or unreadable,
// and a side the file does not name as a boolean stays on.
NoticeChoice read_notice_choice(const QString &file);
// Writes through a temporary file moved over `file`; false when that failed.
bool write_notice_choice(const QString &file, const NoticeChoice &choice);

} // namespace client
