#pragma once

// Desktop notifications: the freedesktop notification service
// (org.freedesktop.Notifications, "Notify") on a D-Bus session bus, and the
// system tray icon's message where no such service answers. Sending never
// waits: the call goes out asynchronously and its answer, or the fallback,
// comes later on the event loop.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace platform {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // Who the notifications come from: the name the notification server
    // shows, and the icon and desktop entry it finds the app by.
    struct Identity {
        QString app_name;
        QString icon;
        QString desktop_entry;
    };
    // Where one notification ended up.
    enum class Route { Service, Tray, Dropped };
    Q_ENUM(Route)

    static constexpr const char *SERVICE = "org.freedesktop.Notifications";
    static constexpr const char *PATH = "/org/freedesktop/Notifications";
    // How long the service may take to answer before the notification is
    // given up (not sent again: the service may still have shown it).
    static constexpr int CALL_TIMEOUT_MS = 5000;

    // Talks to the session bus, connected on the first notification.
    explicit DesktopNotifier(Identity identity, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Sends the next notifications over `bus` instead (tests: a private bus).
    void use_bus(const QDBusConnection &bus);

    // The fallback for a notification the service did not take: shows it
    // and answers whether it could. The default puts a tray icon up and
    // shows its message, where the desktop has a tray.
    using Fallback = std::function<bool(const QString &summary, const QString &body)>;
    void set_fallback(Fallback fallback);

    // Shows `summary` (one line) with `body` (may be empty). Returns at once.
    void show(const QString &summary, const QString &body);

    // Notifications shown so far but not yet settled (the service's answer
    // is awaited).
    int waiting() const { return _waiting; }

signals:
    // A notification settled: taken by the service, shown by the fallback,
    // or shown nowhere.
    void settled(platform::DesktopNotifier::Route route);

private:
    void _fall_back(const QString &summary, const QString &body);
    bool _tray_message(const QString &summary, const QString &body);

    Identity _identity;
    std::optional<QDBusConnection> _bus;
    Fallback _fallback;
    std::unique_ptr<QSystemTrayIcon> _tray;
    int _waiting = 0;
};

} // namespace platform
