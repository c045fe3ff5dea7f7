#include "platform/desktop_notifier.h"

#include "platform/platform_log.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QIcon>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace platform {

namespace {
// How long a tray message stays up, where the tray lets the app choose.
constexpr int TRAY_MESSAGE_MS = 10'000;
} // namespace

DesktopNotifier::DesktopNotifier(Identity identity, QObject *parent)
    : QObject(parent), _identity(std::move(identity))
{
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::use_bus(const QDBusConnection &bus)
{
    _bus = bus;
}

void DesktopNotifier::set_fallback(Fallback fallback)
{
    _fallback = std::move(fallback);
}

void DesktopNotifier::show(const QString &summary, const QString &body)
{
    if (!_bus)
        _bus = QDBusConnection::sessionBus();
    if (!_bus->isConnected()) {
        _fall_back(summary, body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SERVICE), QLatin1String(PATH),
                                                       QLatin1String(SERVICE), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), _identity.desktop_entry}};
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
    // expire_timeout): a new notification, no actions, the server's own
    // display time.
    call << _identity.app_name << uint(0) << _identity.icon << summary << body << QStringList() << hints
         << int(-1);
    ++_waiting;
    auto *watcher = new QDBusPendingCallWatcher(_bus->asyncCall(call, CALL_TIMEOUT_MS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, summary, body] {
        watcher->deleteLater();
        --_waiting;
        if (!watcher->isError()) {
            emit settled(Route::Service);
            return;
        }
        const QDBusError::ErrorType error = watcher->error().type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
            // The service may still show it: a tray message as well would
            // be the same news twice.
            qCInfo(lc_platform) << "the notification service did not answer in time";
            emit settled(Route::Dropped);
            return;
        }
        qCInfo(lc_platform) << "no notification service took the notification:"
                            << QDBusError::errorString(error);
        _fall_back(summary, body);
    });
}

void DesktopNotifier::_fall_back(const QString &summary, const QString &body)
{
    const bool shown = _fallback ? _fallback(summary, body) : _tray_message(summary, body);
    emit settled(shown ? Route::Tray : Route::Dropped);
}

bool DesktopNotifier::_tray_message(const QString &summary, const QString &body)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || !QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lc_platform) << "a notification was not shown: no notification service and no system tray";
        return false;
    }
    if (!_tray) {
        QIcon icon = QIcon::fromTheme(_identity.icon, QApplication::windowIcon());
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        _tray = std::make_unique<QSystemTrayIcon>(icon);
        _tray->setToolTip(_identity.app_name);
        // A tray message needs its icon in the tray; it stays there for the
        // rest of the run, since hiding it takes the message down too.
        _tray->show();
    }
    _tray->showMessage(summary, body, QSystemTrayIcon::Information, TRAY_MESSAGE_MS);
    return true;
}

} // namespace platform
