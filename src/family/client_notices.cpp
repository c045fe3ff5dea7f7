/*
 * Passes what is new in a dashboard on to the desktop notifier. A dashboard first goes through the
 * tracker of its side, which answers with notices, and the side's choice then decides whether they
 * are shown. Until load() has run, both sides count as on.
 */
#include "family/client_notices.h"

#include "family/family_log.h"
#include "kit/language_service.h"
#include "platform/data_dir.h"
#include "platform/desktop_notifier.h"
#include "updates/build_info.h"

ClientNotices::ClientNotices(QObject *owner)
    : _notifier(new platform::DesktopNotifier(
          {QStringLiteral("Zelmora"), BuildInfo::PACKAGE_NAME, BuildInfo::PACKAGE_NAME}, owner))
{
}

void ClientNotices::load()
{
    _choice = client::read_notice_choice(platform::DataDir::path(QLatin1String(SETTINGS_PATH)));
}

void ClientNotices::set_enabled(client::NoticeSide side, bool on)
{
    // The file is read again first: another client on this device may have
    // switched the other side meanwhile.
    const QString file = platform::DataDir::path(QLatin1String(SETTINGS_PATH));
    const client::NoticeSide other = side == client::NoticeSide::Parent ? client::NoticeSide::Child
                                                                         : client::NoticeSide::Parent;
    _choice.set(other, client::read_notice_choice(file).on(other));
    _choice.set(side, on);
    // The screens say nothing of a failed write: the choice then lasts for
    // this run.
    if (!client::write_notice_choice(file, _choice))
        qCWarning(lc_family) << "the notification choice could not be kept; it lasts for this run";
}

void ClientNotices::take(client::NoticeSide side, const QString &token, const QJsonObject &dashboard)
{
    // This has to stay above the check of the choice: returning first would leave the tracker on
    // an old baseline, and switching the side on would then announce everything since.
    const QList<client::Notice> notices = _tracker(side).take(token, dashboard);
    if (!_choice.on(side))
        return;
    for (const client::Notice &notice : notices) {
        // Counts notices, not events: five approvals merged into one notice add 1.
        ++_announced;
        _notifier->show(AppI18n::format(notice.summary, notice.summary_values),
                        notice.body.isEmpty() ? QString() : AppI18n::format(notice.body, notice.body_values));
    }
}

void ClientNotices::forget(client::NoticeSide side)
{
    _tracker(side).reset();
}
