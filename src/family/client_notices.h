#pragma once

// The family client's desktop notifications: one tracker per side, the
// user's choice per side (kept in the per-user data directory), and the
// notifier they go to, in the language the app shows at that moment.

#include "family/family_notices.h"

#include <QJsonObject>
#include <QString>

class QObject;
namespace platform {
class DesktopNotifier;
}

class ClientNotices {
public:
    static constexpr const char *SETTINGS_PATH = "notifications.json";

    // The notifier is made as a child of `owner`.
    explicit ClientNotices(QObject *owner);

    // Reads the kept choice (both sides on when none is kept).
    void load();
    bool enabled(client::NoticeSide side) const { return _choice.on(side); }
    // Switches one side and keeps the choice at once. A side switched off
    // still follows its dashboards, so switching it on again brings no
    // backlog.
    void set_enabled(client::NoticeSide side, bool on);

    // The dashboard of `side` just shown from the service for the sign-in
    // `token`: what it brings that the last one of that sign-in did not is
    // announced, unless the side is off. The first one of a sign-in only
    // becomes the baseline.
    void take(client::NoticeSide side, const QString &token, const QJsonObject &dashboard);
    // The side is left (signed out, another role chosen): its next
    // dashboard announces nothing.
    void forget(client::NoticeSide side);
    // The child took back a task itself.
    void withdrawn_here(qint64 task_id) { _child.withdrawn_here(task_id); }

    platform::DesktopNotifier &notifier() { return *_notifier; }
    // Notifications handed to the notifier so far.
    int announced() const { return _announced; }

private:
    client::NoticeTracker &_tracker(client::NoticeSide side)
    {
        return side == client::NoticeSide::Parent ? _parent : _child;
    }

    client::NoticeTracker _parent{client::NoticeSide::Parent};
    client::NoticeTracker _child{client::NoticeSide::Child};
    client::NoticeChoice _choice;
    platform::DesktopNotifier *_notifier; // a child of the owner
    int _announced = 0;
};
